#pragma once

#include "ui/devicetablemodel.h"

#include <QSortFilterProxyModel>

namespace velmora {

// The rows the table shows: the "Online only" filter, the search, and the order of the clicked
// column on top of the default order (a stable sort keeps it within ties). "Usage today" cannot
// be sorted by.
class DeviceFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit DeviceFilterModel(DeviceTableModel& source, QObject* parent = nullptr);

    void setOnlineOnly(bool onlineOnly);
    bool onlineOnly() const { return m_onlineOnly; }
    // Used as typed: a trailing blank must be matched too.
    void setSearch(const QString& search);
    const QString& search() const { return m_search; }

    static bool isSortable(int column) { return column != DeviceTableModel::usageTodayColumn; }
    // The display name, vendor label, kind label, address, MAC, host name or manufacturer holds
    // the text, compared without regard to case; an empty text matches every device.
    static bool matchesSearch(const DeviceTableModel::Row& row, const QString& search);

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    DeviceTableModel& m_source;
    bool m_onlineOnly = false;
    QString m_search;
};

}  // namespace velmora
