/*
 * Turns the monitor's devices into table rows and answers the views' queries by role. publish
 * rebuilds the rows on devicesChanged and works out labels, kind and subtitle once for each.
 * Usage, links, blocks and running times are not stored in the rows but read from the monitor and
 * the clock whenever data is called, so the other signals need only report which cells to read
 * again. data answers the roles common to all columns and passes the rest to deviceData or
 * cellData. Row numbers hold until the next publish.
 */
#include "ui/devicetablemodel.h"

#include "discovery/deviceclassifier.h"
#include "discovery/devicelabels.h"
#include "discovery/privatemac.h"
#include "model/addresses.h"
#include "monitor/networkmonitor.h"
#include "platform/clock.h"
#include "ui/blockedbadge.h"
#include "ui/displayformatters.h"
#include "ui/symbols.h"
#include "ui/uistyle.h"
#include "ui/uitexts.h"

#include <QApplication>
#include <QBrush>

#include <algorithm>

namespace velmora {

namespace {

DeviceTableModel::Row rowFor(const Device& device) {
    DeviceTableModel::Row row;
    row.device = device;
    DeviceLabels labels = deviceLabels(device);
    row.displayName = std::move(labels.displayName);
    row.vendorLabel = std::move(labels.vendorLabel);
    row.kindLabel = std::move(labels.kindLabel);
    row.kind = labels.effectiveKind;
    row.category = category(row.kind);
    // Affects the colour of the brand cell, not its text: without a brand the vendor label is
    // shown in the secondary style.
    row.hasBrand = labels.classification.brand.has_value();
    // Takes the name from the row, as the one in labels has been moved out by now. Passing the
    // model name along avoids classifying the device a second time.
    row.subtitle = DeviceTableModel::subtitle(device, row.displayName,
                                              labels.classification.modelName);
    return row;
}

QString columnTitle(int column) {
    switch (column) {
        case DeviceTableModel::deviceColumn:
            return uitexts::columnDevice();
        case DeviceTableModel::brandColumn:
            return uitexts::columnBrand();
        case DeviceTableModel::typeColumn:
            return uitexts::columnType();
        case DeviceTableModel::categoryColumn:
            return uitexts::columnCategory();
        case DeviceTableModel::connectedViaColumn:
            return uitexts::columnConnectedVia();
        case DeviceTableModel::ipAddressColumn:
            return uitexts::columnIPAddress();
        case DeviceTableModel::macAddressColumn:
            return uitexts::columnMACAddress();
        case DeviceTableModel::connectedColumn:
            return uitexts::columnConnected();
        case DeviceTableModel::usageTodayColumn:
            return uitexts::columnUsageToday();
        default:
            return QString();
    }
}

}  // namespace

DeviceTableModel::DeviceTableModel(const NetworkMonitor& monitor, const Clock& clock,
                                   QObject* parent)
    : QAbstractTableModel(parent), m_monitor(monitor), m_clock(clock) {
    // The monitor and the clock are held by reference and must outlive the model. A change of the
    // devices rebuilds the rows; the other signals leave them and the selection in place.
    connect(&monitor, &NetworkMonitor::devicesChanged, this, &DeviceTableModel::publish);
    connect(&monitor, &NetworkMonitor::usageChanged, this, &DeviceTableModel::refreshUsageTick);
    connect(&monitor, &NetworkMonitor::routerLinksChanged, this,
            [this] { refreshColumns({connectedViaColumn}); });
    // Of all the cells only the device cell reads the blocked and in-progress sets, for its
    // status, tooltip and badge.
    for (auto signal :
         {&NetworkMonitor::blockedMACsChanged, &NetworkMonitor::blockInProgressChanged})
        connect(&monitor, signal, this, [this] { refreshColumns({deviceColumn}); });
    // The signals tell of later changes only, so the devices already known are taken in here.
    publish();
}

// For callers without a classification at hand; it makes one just for the model name.
std::optional<QString> DeviceTableModel::subtitle(const Device& device,
                                                  const QString& displayName) {
    return subtitle(device, displayName, DeviceClassifier::classify(device).modelName);
}

// Leaves out whatever the name line already says. For a device shown as "Printer" with the model
// "Printer" and the short host name "office" the subtitle is "office"; if the host name were
// "Printer" as well, there would be none.
std::optional<QString> DeviceTableModel::subtitle(const Device& device, const QString& displayName,
                                                  const std::optional<QString>& modelName) {
    QStringList parts;
    for (const std::optional<QString>& candidate : {modelName, shortHostName(device.hostname)}) {
        if (candidate && *candidate != displayName)
            parts.append(*candidate);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(uitexts::subtitleSeparator());
}

void DeviceTableModel::publish() {
    // A full reset, not single row changes: views drop their selection and persistent indexes
    // become invalid, so a device has to be found again by its MAC, as rowOf does.
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(m_monitor.devices().size());
    for (const Device& device : m_monitor.devices())
        m_rows.append(rowFor(device));
    // Higher online keys come first, then lower IP keys. Rows with online keys 1, 0, 1 and IP keys
    // 20, 5, 3 end up as third, first, second. Equal rows keep the monitor's order, so they don't
    // swap places from one publish to the next.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row& a, const Row& b) {
        if (a.device.onlineSortKey() != b.device.onlineSortKey())
            return a.device.onlineSortKey() > b.device.onlineSortKey();
        return a.device.ipSortKey() < b.device.ipSortKey();
    });
    endResetModel();
}

// Reports each column over its whole height in a signal of its own, so the columns needn't be
// neighbours. No roles are named, which tells views that any of them may have changed.
void DeviceTableModel::refreshColumns(std::initializer_list<Column> columns) {
    // Without rows the last index would be -1 and the signal would carry invalid indexes.
    if (m_rows.isEmpty())
        return;
    const int last = static_cast<int>(m_rows.size()) - 1;
    for (Column column : columns)
        Q_EMIT dataChanged(index(0, column), index(last, column));
}

void DeviceTableModel::refreshUsageTick() {
    // Both columns read the clock or the monitor when asked, so reporting them is all it takes to
    // show new values.
    refreshColumns({connectedColumn, usageTodayColumn});
    // A block's time left runs down with the tick too.
    for (int i = 0; i < m_rows.size(); ++i) {
        // Reported row by row, so the device cells without a block aren't redrawn on each tick.
        if (m_monitor.blockedMACs().contains(m_rows[i].device.mac))
            Q_EMIT dataChanged(index(i, deviceColumn), index(i, deviceColumn));
    }
}

// The number is a row of this model, not of a filter model on top of it, and it holds until the
// next publish.
std::optional<int> DeviceTableModel::rowOf(const QString& mac) const {
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].device.mac == mac)
            return i;
    }
    return std::nullopt;
}

// The table is flat: a valid parent means a cell, and cells have no children. columnCount follows
// the same rule.
int DeviceTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Column::columns;
}

QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return columnTitle(section);
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const {
    // Rejects an index left over from a longer list, which would otherwise read past the end of
    // the rows.
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Row& row = m_rows[index.row()];
    // The MAC is the same in each column, so a caller can ask whichever cell it has. These cases
    // have to come before the split by column below.
    switch (role) {
        case macRole:
            return row.device.mac;
        case sortRole:
            return sortValue(row, index.column());
        // Asks this method again for the cell's style, which ends after one step because styleRole
        // goes on to the column methods. A cell without a style, such as the device cell, gives no
        // brush and keeps the view's normal text colour.
        case Qt::ForegroundRole: {
            const QVariant style = data(index, styleRole);
            if (!style.isValid())
                return QVariant();
            return QBrush(
                textColor(static_cast<TextStyle>(style.toInt()), QApplication::palette()));
        }
        default:
            break;
    }
    if (index.column() == deviceColumn)
        return deviceData(row, role);
    return cellData(row, index.column(), role);
}

DeviceTableModel::DeviceStatus DeviceTableModel::status(const Device& device) const {
    // Tested first, so a blocked device shows as blocked whether it is online or not.
    if (m_monitor.blockedMACs().contains(device.mac))
        return DeviceStatus::blocked;
    return device.isOnline() ? DeviceStatus::online : DeviceStatus::offline;
}

QVariant DeviceTableModel::deviceData(const Row& row, int role) const {
    const Device& device = row.device;
    switch (role) {
        case Qt::DisplayRole:
            return row.displayName;
        case Qt::DecorationRole:
            return symbolIcon(symbolName(row.kind));
        case Qt::ToolTipRole:
            switch (status(device)) {
                case DeviceStatus::blocked:
                    return uitexts::internetBlocked();
                case DeviceStatus::online:
                    return uitexts::connected();
                case DeviceStatus::offline:
                    return uitexts::notConnected();
            }
            return QVariant();
        case subtitleRole:
            return row.subtitle ? QVariant(*row.subtitle) : QVariant();
        case statusRole:
            return static_cast<int>(status(device));
        case tagsRole: {
            QStringList tags;
            if (device.isThisMac)
                tags.append(uitexts::thisComputerTag());
            if (device.isGateway)
                tags.append(uitexts::routerTag());
            return tags;
        }
        // While a block is being changed the busy flag is set and the badge text is empty, even
        // for a device already blocked. Once that is over a blocked device gets its text, and any
        // other device an empty one. The help text depends on the block alone.
        case badgeBusyRole:
            return m_monitor.blockInProgress().contains(device.mac);
        case badgeTextRole:
            if (m_monitor.blockInProgress().contains(device.mac) ||
                !m_monitor.blockedMACs().contains(device.mac))
                return QString();
            return BlockedBadge::badgeText(m_monitor, m_clock, device.mac);
        case badgeHelpRole:
            if (!m_monitor.blockedMACs().contains(device.mac))
                return QString();
            return BlockedBadge::badgeHelp(m_monitor, device.mac);
        default:
            return QVariant();
    }
}

// A role that a column doesn't handle breaks out to the invalid value at the end, which makes the
// view use its own default for that role.
QVariant DeviceTableModel::cellData(const Row& row, int column, int role) const {
    const Device& device = row.device;
    switch (column) {
        case brandColumn:
            if (role == Qt::DisplayRole)
                return row.vendorLabel;
            if (role == styleRole)
                return static_cast<int>(row.hasBrand ? TextStyle::primary : TextStyle::secondary);
            break;
        case typeColumn:
            if (role == Qt::DisplayRole)
                return row.kindLabel;
            break;
        case categoryColumn:
            if (role == Qt::DisplayRole)
                return row.category;
            break;
        case connectedViaColumn: {
            // Looked up on each query instead of being kept in the row, so a change of the
            // router's links needs no rebuild. Without a link the cell shows the placeholder in
            // the tertiary style, with no symbol and no tooltip.
            const std::optional<RouterLinkUsage> link = m_monitor.linkUsage(device);
            if (!link) {
                if (role == Qt::DisplayRole)
                    return uitexts::noValue();
                if (role == styleRole)
                    return static_cast<int>(TextStyle::tertiary);
                break;
            }
            if (role == Qt::DisplayRole)
                return link->link.name;
            if (role == Qt::DecorationRole)
                return symbolIcon(link->link.isWiFi ? QStringLiteral("wifi")
                                                    : QStringLiteral("cable.connector"));
            if (role == Qt::ToolTipRole)
                return uitexts::devicesShareConnection(m_monitor.onlineDeviceCount(link->id()));
            break;
        }
        case ipAddressColumn:
            if (role == Qt::DisplayRole)
                return parseIPv4(device.ip) ? device.ip : uitexts::noValue();
            break;
        case macAddressColumn:
            if (role == Qt::DisplayRole)
                return device.mac;
            if (role == Qt::FontRole)
                return monospaceFont();
            // Text and font have been answered above, so a private address differs only by its
            // lock symbol and the tooltip that explains it.
            if (isPrivateMAC(device.mac)) {
                if (role == Qt::DecorationRole)
                    return symbolIcon(QStringLiteral("lock.fill"));
                if (role == Qt::ToolTipRole)
                    return uitexts::privateAddressHelp();
            }
            break;
        case connectedColumn: {
            // With a start time the cell counts up to the present, 90000 ms giving 90.0 seconds,
            // and the tooltip has the date. Without one it shows when the device was last seen, in
            // the secondary style.
            if (const std::optional<QDateTime> since = device.onlineSince()) {
                if (role == Qt::DisplayRole)
                    return formatDuration(since->msecsTo(m_clock.now()) / 1000.0);
                if (role == Qt::ToolTipRole)
                    return uitexts::connectedSince(dateTimeFormatter().format(*since));
                break;
            }
            if (role == Qt::DisplayRole)
                return uitexts::lastSeen(dateTimeFormatter().format(device.lastSeen));
            if (role == styleRole)
                return static_cast<int>(TextStyle::secondary);
            break;
        }
        case usageTodayColumn:
            // Only this computer has counters for the day. The other rows show the placeholder,
            // and their tooltip explains it.
            if (device.isThisMac) {
                if (role == Qt::DisplayRole) {
                    const UsageSnapshot& usage = m_monitor.usage();
                    return uitexts::usageToday(formatBytes(usage.downloadedToday),
                                               formatBytes(usage.uploadedToday));
                }
                break;
            }
            if (role == Qt::DisplayRole)
                return uitexts::noValue();
            if (role == styleRole)
                return static_cast<int>(TextStyle::tertiary);
            if (role == Qt::ToolTipRole)
                return uitexts::usageTodayOtherHelp();
            break;
        default:
            break;
    }
    return QVariant();
}

// Where a sort key exists it is used instead of the text shown: compared as text, an address
// ending in .10 would come before one ending in .9, and durations would sort by their wording. The
// usage column has no value here, and the filter model refuses to sort by it.
QVariant DeviceTableModel::sortValue(const Row& row, int column) const {
    switch (column) {
        case deviceColumn:
            return row.displayName;
        case brandColumn:
            return row.vendorLabel;
        case typeColumn:
            return row.kindLabel;
        case categoryColumn:
            return row.category;
        case connectedViaColumn:
            return row.device.routerLinkSortKey();
        case ipAddressColumn:
            return row.device.ipSortKey();
        case macAddressColumn:
            return row.device.mac;
        case connectedColumn:
            return row.device.onlineSinceSortKey();
        default:
            return QVariant();
    }
}

}  // namespace velmora
