/*
 * Turns the monitor's online devices into list rows and draws them. refresh() stores names, second
 * lines, symbols and online times in m_rows, while data() asks the monitor for the block state on
 * each call, so a badge can change without new rows. The delegate sees a row only through the
 * model's roles: trailing() measures badge and time, textWidth() leaves the rest to the texts, and
 * both measuring and painting build on these two. Model and delegate keep references to the
 * monitor and the clock, which must outlive them.
 */
#include "ui/menubarrows.h"

#include "discovery/devicelabels.h"
#include "model/addresses.h"
#include "monitor/networkmonitor.h"
#include "platform/clock.h"
#include "ui/blockedbadge.h"
#include "ui/capsule.h"
#include "ui/displayformatters.h"
#include "ui/spinner.h"
#include "ui/symbols.h"
#include "ui/uistyle.h"
#include "ui/uitexts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace velmora {

namespace {

constexpr int spinnerSize = 12;
// Shared by measuring and painting of the second line: with different flags the text would wrap
// otherwise than its height was worked out for.
constexpr int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
const QString widestTime = QStringLiteral("00h 00m");

QFont nameFont() {
    return QApplication::font();
}

// Compares by position, so two devices that swap places count as a difference, and so do lists of
// unequal length. Name, symbol and online time are not compared: a change in them alone goes out
// as dataChanged, not as a reset.
bool sameDevices(const QList<MenuBarRowModel::Row>& a, const QList<MenuBarRowModel::Row>& b) {
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const MenuBarRowModel::Row& x, const MenuBarRowModel::Row& y) {
                          return x.mac == y.mac && x.secondLine == y.secondLine;
                      });
}

}  // namespace

MenuBarRowModel::MenuBarRowModel(const NetworkMonitor& monitor, const Clock& clock,
                                 QObject* parent)
    : QAbstractListModel(parent), m_monitor(monitor), m_clock(clock) {}

// Each symbol is made once per name and then shared by the rows that use it.
QIcon MenuBarRowModel::symbolFor(const QString& name) {
    auto it = m_symbols.find(name);
    if (it == m_symbols.end())
        it = m_symbols.insert(name, symbolIcon(name));
    return *it;
}

void MenuBarRowModel::refresh() {
    QList<Device> online;
    for (const Device& device : m_monitor.devices()) {
        if (device.isOnline())
            online.append(device);
    }
    // Must come before the comparison below, which goes by position: an unsorted list could look
    // changed with the same devices in it.
    sortDevicesByIPv4(online);

    QList<Row> rows;
    rows.reserve(online.size());
    for (const Device& device : online) {
        const DeviceLabels labels = deviceLabels(device);
        rows.append(Row{device.mac, labels.displayName,
                        uitexts::vendorAndAddress(labels.vendorLabel, device.ip),
                        symbolFor(symbolName(labels.effectiveKind)), device.onlineSince()});
    }
    // A second line of another length may wrap differently: the rows' heights are laid out anew.
    if (!sameDevices(rows, m_rows)) {
        // The rows are swapped between the two calls, so that views drop their old indexes before
        // the row count changes.
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    // The same devices stand in the same places here, so the row count is unchanged and the views'
    // indexes stay valid.
    m_rows = std::move(rows);
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

// Nothing is stored here: naming the four block roles makes views ask data() again, which reads
// the monitor. Without rows there is no valid index range to announce, hence the check.
void MenuBarRowModel::refreshBadges() {
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1),
                           {badgeTextRole, badgeHelpRole, badgeBusyRole, timedBlockRole});
}

// Only listed devices count, so a block running for an offline device gives false, as does an
// empty list.
bool MenuBarRowModel::anyBlockChanging() const {
    return std::any_of(m_rows.cbegin(), m_rows.cend(), [this](const Row& row) {
        return m_monitor.blockInProgress().contains(row.mac);
    });
}

// Unlike timedBlockRole, this also counts a row whose block is just being changed.
bool MenuBarRowModel::anyTimedBlock() const {
    return std::any_of(m_rows.cbegin(), m_rows.cend(), [this](const Row& row) {
        return m_monitor.blockedMACs().contains(row.mac) &&
               m_monitor.blockedUntil(row.mac).has_value();
    });
}

int MenuBarRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MenuBarRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Row& row = m_rows[index.row()];
    const bool changing = m_monitor.blockInProgress().contains(row.mac);
    // A running change hides the blocked state. A MAC found in both sets gives busy true, an empty
    // text and help, and no timed block, so the row shows a spinner instead of the capsule.
    const bool blocked = !changing && m_monitor.blockedMACs().contains(row.mac);
    switch (role) {
        case Qt::DisplayRole:
            return row.name;
        case Qt::DecorationRole:
            return row.symbol;
        case macRole:
            return row.mac;
        case secondLineRole:
            return row.secondLine;
        case onlineSinceRole:
            // The invalid value is what trailing() tests for to leave the time out.
            return row.onlineSince ? QVariant(*row.onlineSince) : QVariant();
        case badgeBusyRole:
            return changing;
        case badgeTextRole:
            return blocked ? BlockedBadge::badgeText(m_monitor, m_clock, row.mac) : QString();
        case badgeHelpRole:
            return blocked ? BlockedBadge::badgeHelp(m_monitor, row.mac) : QString();
        case timedBlockRole:
            return blocked && m_monitor.blockedUntil(row.mac).has_value();
        default:
            return QVariant();
    }
}

MenuBarRowDelegate::MenuBarRowDelegate(const Clock& clock, QObject* parent)
    : QStyledItemDelegate(parent), m_clock(clock) {}

// A width of 0 means that the part is absent and takes no room, not even its gap. The clock is
// read on each call, so the time moves on with every repaint.
MenuBarRowDelegate::Trailing MenuBarRowDelegate::trailing(const QModelIndex& index) const {
    Trailing result;
    if (index.data(MenuBarRowModel::badgeBusyRole).toBool())
        result.badgeWidth = spinnerSize;
    else if (const QString badge = index.data(MenuBarRowModel::badgeTextRole).toString();
             !badge.isEmpty())
        result.badgeWidth = Capsule::sizeFor(badge).width();
    const QVariant since = index.data(MenuBarRowModel::onlineSinceRole);
    if (since.isValid()) {
        const double seconds = static_cast<double>(since.toDateTime().msecsTo(m_clock.now())) / 1000.0;
        result.timeText = formatDuration(seconds);
        result.timeWidth = QFontMetrics(captionFont()).horizontalAdvance(result.timeText) + 1;
    }
    return result;
}

// A row 290 wide with a badge of 60 and a time of 50 leaves 290 - 26 - 68 - 58 = 138. The lower
// bound of 1 keeps the width positive for wrapping and eliding in a very narrow row.
int MenuBarRowDelegate::textWidth(int rowWidth, const Trailing& trailing) const {
    int width = rowWidth - symbolWidth - spacing;
    if (trailing.badgeWidth > 0)
        width -= trailing.badgeWidth + spacing;
    if (trailing.timeWidth > 0)
        width -= trailing.timeWidth + spacing;
    return std::max(width, 1);
}

int MenuBarRowDelegate::rowHeight(int width, const QModelIndex& index) const {
    // The time grows as it runs while the height stays until the next layout: room for the
    // widest time keeps the second line from wrapping past it.
    Trailing end = trailing(index);
    if (end.timeWidth > 0)
        end.timeWidth = std::max(end.timeWidth,
                                 QFontMetrics(captionFont()).horizontalAdvance(widestTime) + 1);
    const int textColumn = textWidth(width, end);
    const QFontMetrics caption(captionFont());
    // The rectangle is far taller than the text needs, so only its width shapes the result, whose
    // height covers all wrapped lines.
    const QRect second =
        caption.boundingRect(QRect(0, 0, textColumn, 100000), textFlags,
                             index.data(MenuBarRowModel::secondLineRole).toString());
    // The name always counts as one line, since layoutRow() elides it. The symbol sets the least
    // height, 18.
    return std::max(symbolWidth, QFontMetrics(nameFont()).height() + second.height());
}

// Places the time and then the badge from the right edge inwards, and the texts from the left.
// Parts that are absent keep a null rectangle, which paint() checks.
MenuBarRowDelegate::Layout MenuBarRowDelegate::layoutRow(const QRect& rect,
                                                         const QModelIndex& index) const {
    const Trailing end = trailing(index);
    Layout layout;
    const int middle = rect.center().y();
    layout.symbol = QRect(rect.left(), middle - symbolWidth / 2, symbolWidth, symbolWidth);

    // QRect::right() is the last pixel inside, so one more gives the edge. For a row from 0, 290
    // wide, the edge is 290; a time of 50 starts at 240, and a badge of 60 ends at 232 and starts
    // at 172.
    int right = rect.right() + 1;
    if (end.timeWidth > 0) {
        const int height = QFontMetrics(captionFont()).height();
        layout.time = QRect(right - end.timeWidth, middle - height / 2, end.timeWidth, height);
        layout.timeText = end.timeText;
        right = layout.time.left() - spacing;
    }
    if (end.badgeWidth > 0) {
        const int height = index.data(MenuBarRowModel::badgeBusyRole).toBool()
                               ? spinnerSize
                               : Capsule::sizeFor(index.data(MenuBarRowModel::badgeTextRole).toString())
                                     .height();
        layout.badge = QRect(right - end.badgeWidth, middle - height / 2, end.badgeWidth, height);
    }

    const int left = layout.symbol.right() + 1 + spacing;
    // In the same example the texts run from 26 to 164, which leaves the gap of 8 before the badge
    // at 172.
    const int width = textWidth(rect.width(), end);
    const QFontMetrics name(nameFont());
    const QFontMetrics caption(captionFont());
    const QString secondLine = index.data(MenuBarRowModel::secondLineRole).toString();
    const int secondHeight =
        caption.boundingRect(QRect(0, 0, width, 100000), textFlags, secondLine).height();
    // Name and second line are centred as one block, so a row taller than its texts has equal room
    // above and below.
    const int top = middle - (name.height() + secondHeight) / 2;
    layout.name = QRect(left, top, width, name.height());
    layout.shownName =
        name.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width);
    layout.secondLine = QRect(left, layout.name.bottom() + 1, width, secondHeight);
    return layout;
}

void MenuBarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const Layout layout = layoutRow(option.rect, index);
    const QPalette& palette = option.palette;
    const QColor secondary = textColor(TextStyle::secondary, palette);

    // The view uses one painter for its rows, so font and pen are put back at the end.
    painter->save();
    index.data(Qt::DecorationRole).value<QIcon>().paint(painter, layout.symbol);
    painter->setFont(nameFont());
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(layout.name, Qt::AlignLeft | Qt::AlignVCenter, layout.shownName);
    painter->setFont(captionFont());
    painter->setPen(secondary);
    painter->drawText(layout.secondLine, textFlags,
                      index.data(MenuBarRowModel::secondLineRole).toString());
    // No animation state is kept here: the phase is asked for at each paint, so a spinner turns
    // only while something keeps repainting the view.
    if (index.data(MenuBarRowModel::badgeBusyRole).toBool())
        Spinner::paintFrame(*painter, layout.badge, Spinner::currentPhase(), secondary);
    else if (!layout.badge.isNull())
        Capsule::paint(*painter, layout.badge,
                       index.data(MenuBarRowModel::badgeTextRole).toString(), statusRed());
    if (!layout.time.isNull()) {
        painter->setFont(captionFont());
        painter->setPen(secondary);
        painter->drawText(layout.time, Qt::AlignRight | Qt::AlignVCenter, layout.timeText);
    }
    painter->restore();
}

QSize MenuBarRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    int width = option.rect.width();
    // The view's spacing lies on both sides of a row. It is read as a property because
    // QAbstractItemView has no such method; a view without it gives 0. A viewport of 296 with
    // spacing 3 measures rows at 290.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        width = view->viewport()->width() - 2 * view->property("spacing").toInt();
    return QSize(width, rowHeight(width, index));
}

// Only the badge has a tooltip, so its place is worked out again from the row's rectangle. A
// spinner has none, as the help text is empty during a change.
bool MenuBarRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip) {
        const Layout layout = layoutRow(option.rect, index);
        const QString help = index.data(MenuBarRowModel::badgeHelpRole).toString();
        if (layout.badge.contains(event->pos()) && !help.isEmpty()) {
            QToolTip::showText(event->globalPos(), help, view);
            return true;
        }
        // Takes away a tip still showing from another spot. Returning true keeps the base class
        // from handling the event as well.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace velmora
