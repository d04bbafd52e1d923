#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

#include <optional>

namespace velmora {

class Clock;
class NetworkMonitor;

// The online devices of the tray window, in address order, one row each. The labels of a row are
// worked out once per published device list; the block state is read from the monitor when a
// row is painted, and the time connected at the moment it is painted.
class MenuBarRowModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        macRole = Qt::UserRole + 1,
        secondLineRole,   // maker and address
        onlineSinceRole,  // QDateTime, or no value
        badgeTextRole,    // block capsule text, empty without one
        badgeHelpRole,
        badgeBusyRole,    // a block or unblock of the device runs
        timedBlockRole,   // the capsule counts down to a recorded end
    };

    struct Row {
        QString mac;
        QString name;
        QString secondLine;
        QIcon symbol;
        std::optional<QDateTime> onlineSince;
    };

    MenuBarRowModel(const NetworkMonitor& monitor, const Clock& clock, QObject* parent = nullptr);

    // Reads the monitor's devices anew. Rows whose devices stay in place change in place; a row
    // that comes, goes or moves resets the list.
    void refresh();
    // The block state changed: every row is painted again (only the visible ones cost anything).
    void refreshBadges();

    const QList<Row>& rows() const { return m_rows; }
    bool anyBlockChanging() const;
    bool anyTimedBlock() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QIcon symbolFor(const QString& name);

    const NetworkMonitor& m_monitor;
    const Clock& m_clock;
    QList<Row> m_rows;
    QHash<QString, QIcon> m_symbols;
};

// Paints a tray window row: kind symbol, the name cut to one line above the maker and address
// (wrapped, never cut), the block badge and the time connected, which always keeps its room at
// the row's end.
class MenuBarRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int symbolWidth = 18;
    static constexpr int spacing = 8;

    MenuBarRowDelegate(const Clock& clock, QObject* parent = nullptr);

    struct Layout {
        QRect symbol;
        QRect name;
        QString shownName;  // elided to fit
        QRect secondLine;
        QRect badge;
        QRect time;
        QString timeText;
    };
    // Where everything of the row at `index` goes inside `rect`.
    Layout layoutRow(const QRect& rect, const QModelIndex& index) const;
    // The row's height for a width: the second line wraps.
    int rowHeight(int width, const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    // The width left for the texts once the symbol, the badge and the time have theirs.
    struct Trailing {
        int badgeWidth = 0;
        QString timeText;
        int timeWidth = 0;
    };
    Trailing trailing(const QModelIndex& index) const;
    int textWidth(int rowWidth, const Trailing& trailing) const;

    const Clock& m_clock;
};

}  // namespace velmora
