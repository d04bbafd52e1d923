#pragma once

#include <QStyledItemDelegate>

namespace velmora {

// Paints the device table's "Device" cell (status dot, kind symbol, name with its tags and block
// badge, and the subtitle line) from the model's roles, and puts the MAC cell's lock after the
// address. Other cells are painted as usual.
class DeviceDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The height of a row with a name line and a subtitle line.
    static int rowHeight();

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    struct DeviceCellLayout;
    static DeviceCellLayout layoutDeviceCell(const QRect& cell, const QModelIndex& index,
                                             const QFont& font);
};

}  // namespace velmora
