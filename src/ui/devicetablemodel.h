#pragma once

#include "model/device.h"
#include "model/devicekind.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <optional>

namespace velmora {

class Clock;
class NetworkMonitor;

// The monitor's devices as table rows, online devices first and each group by numeric address.
// The labels are worked out once per publish, from one classification of each device, as data()
// runs for every cell and role. Texts,
// help texts and styles reach the view and the delegate through roles.
class DeviceTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        deviceColumn,
        brandColumn,
        typeColumn,
        categoryColumn,
        connectedViaColumn,
        ipAddressColumn,
        macAddressColumn,
        connectedColumn,
        usageTodayColumn,
        columns,
    };

    enum Role {
        sortRole = Qt::UserRole + 1,
        styleRole,      // TextStyle of the cell's text, as int
        macRole,        // the row's MAC, in every column
        subtitleRole,   // device cell: second line, or no value
        statusRole,     // device cell: DeviceStatus, as int
        tagsRole,       // device cell: QStringList of tags behind the name
        badgeTextRole,  // device cell: block badge text, empty without a badge
        badgeHelpRole,  // device cell: block badge tooltip
        badgeBusyRole,  // device cell: a change of the device runs (a spinner in place of the
                        // badge)
    };

    enum class DeviceStatus { offline, online, blocked };

    // What a row shows that costs a classification, computed once per publish.
    struct Row {
        Device device;
        QString displayName;
        QString vendorLabel;
        QString kindLabel;
        QString category;
        DeviceKind kind = DeviceKind::unknown;
        bool hasBrand = false;
        std::optional<QString> subtitle;
    };

    DeviceTableModel(const NetworkMonitor& monitor, const Clock& clock, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const Row& row(int row) const { return m_rows[row]; }
    std::optional<int> rowOf(const QString& mac) const;

    // The second line of a device cell: the classifier's model name and the short host name,
    // those equal to the display name left out, joined by " · ".
    static std::optional<QString> subtitle(const Device& device, const QString& displayName);
    // The same with the classifier's model name already at hand.
    static std::optional<QString> subtitle(const Device& device, const QString& displayName,
                                           const std::optional<QString>& modelName);

private:
    void publish();
    void refreshColumns(std::initializer_list<Column> columns);
    void refreshUsageTick();
    QVariant deviceData(const Row& row, int role) const;
    QVariant cellData(const Row& row, int column, int role) const;
    QVariant sortValue(const Row& row, int column) const;
    DeviceStatus status(const Device& device) const;

    const NetworkMonitor& m_monitor;
    const Clock& m_clock;
    QList<Row> m_rows;
};

}  // namespace velmora
