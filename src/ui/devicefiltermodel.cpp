/*
 * Narrows and orders the device table for display. The setters store a criterion and invalidate
 * the filter, which makes Qt ask filterAcceptsRow about the source rows again. That method reads
 * the source's Row structs directly, while sorting compares the values given for sortRole.
 */
#include "ui/devicefiltermodel.h"

namespace velmora {

DeviceFilterModel::DeviceFilterModel(DeviceTableModel& source, QObject* parent)
    : QSortFilterProxyModel(parent), m_source(source) {
    setSourceModel(&source);
    setSortRole(DeviceTableModel::sortRole);
    setDynamicSortFilter(true);
}

void DeviceFilterModel::setOnlineOnly(bool onlineOnly) {
    if (m_onlineOnly == onlineOnly)
        return;
    m_onlineOnly = onlineOnly;
    invalidateFilter();
}

void DeviceFilterModel::setSearch(const QString& search) {
    if (m_search == search)
        return;
    m_search = search;
    invalidateFilter();
}

bool DeviceFilterModel::matchesSearch(const DeviceTableModel::Row& row, const QString& search) {
    if (search.isEmpty())
        return true;
    const Device& device = row.device;
    // Tested one by one rather than joined, so a search can't match across the end of one field
    // and the start of the next.
    const QString fields[] = {
        row.displayName,
        row.vendorLabel,
        row.kindLabel,
        device.ip,
        device.mac,
        device.hostname.value_or(QString()),
        device.vendor.value_or(QString()),
    };
    return std::any_of(std::begin(fields), std::end(fields), [&](const QString& field) {
        return field.contains(search, Qt::CaseInsensitive);
    });
}

void DeviceFilterModel::sort(int column, Qt::SortOrder order) {
    // A request for an unsortable column is dropped, and the order in force stays. Column -1, with
    // which Qt restores the source's order, passes the check.
    if (isSortable(column))
        QSortFilterProxyModel::sort(column, order);
}

bool DeviceFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    const DeviceTableModel::Row& row = m_source.row(sourceRow);
    if (m_onlineOnly && !row.device.isOnline())
        return false;
    return matchesSearch(row, m_search);
}

}  // namespace velmora
