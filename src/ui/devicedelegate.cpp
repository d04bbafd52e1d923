/*
 * Paints the device column as one composite cell of status dot, icon, name, tags, block badge and
 * an optional subtitle; other columns keep the standard painting. layoutDeviceCell() works out the
 * rectangles from the model's roles, and both paint() and helpEvent() call it with the option's
 * rectangle and font, so the badge's tooltip answers where the badge is drawn. No state is kept
 * between calls. Nothing here schedules repaints, so a busy spinner moves only when the view is
 * updated.
 */
#include "ui/devicedelegate.h"

#include "ui/capsule.h"
#include "ui/devicetablemodel.h"
#include "ui/spinner.h"
#include "ui/statusdot.h"
#include "ui/uistyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace velmora {

namespace {

constexpr int dotSize = 8;
constexpr int iconWidth = 18;
constexpr int gap = 8;
constexpr int nameGap = 4;
constexpr int margin = 4;
constexpr int spinnerSize = 12;

QFont nameFont(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::Medium);
    return font;
}

}  // namespace

// A null badge or subtitle rectangle means the cell has none; tags holds one rectangle per tag, in
// the role's order.
struct DeviceDelegate::DeviceCellLayout {
    QRect dot;
    QRect icon;
    QRect name;
    QList<QRect> tags;
    QRect badge;
    QRect subtitle;
};

// Makes room for a name and a subtitle whether or not a device has one, so rows can share one
// height: lines of 16 and 13 give 16 + 13 + 1 + 8 = 38.
int DeviceDelegate::rowHeight() {
    return QFontMetrics(nameFont(QApplication::font())).height() +
           QFontMetrics(captionFont()).height() + 1 + 2 * margin;
}

DeviceDelegate::DeviceCellLayout DeviceDelegate::layoutDeviceCell(const QRect& cell,
                                                                  const QModelIndex& index,
                                                                  const QFont& font) {
    DeviceCellLayout layout;
    const QString name = index.data(Qt::DisplayRole).toString();
    const bool hasSubtitle = index.data(DeviceTableModel::subtitleRole).isValid();
    const QFontMetrics nameMetrics(nameFont(font));
    const QFontMetrics captionMetrics(captionFont());
    // Without a subtitle the name alone is centred. In a cell 38 high starting at 0, lines of 16
    // and 13 make 30 and start at 4.
    const int linesHeight = nameMetrics.height() + (hasSubtitle ? 1 + captionMetrics.height() : 0);
    const int top = cell.top() + (cell.height() - linesHeight) / 2;
    const int middle = cell.center().y();

    int x = cell.left() + margin;
    layout.dot = QRect(x, middle - dotSize / 2, dotSize, dotSize);
    x += dotSize + gap;
    layout.icon = QRect(x, middle - iconWidth / 2, iconWidth, iconWidth);
    x += iconWidth + gap;
    const int textLeft = x;

    // The tags and the badge keep their room in the cell: the name is cut to what is left.
    const QStringList tags = index.data(DeviceTableModel::tagsRole).toStringList();
    const QString badge = index.data(DeviceTableModel::badgeTextRole).toString();
    QSize badgeSize;
    // While a change runs, the spinner takes the badge's place; paint() tests in the same order,
    // as the rectangle's size depends on it.
    if (index.data(DeviceTableModel::badgeBusyRole).toBool())
        badgeSize = QSize(spinnerSize, spinnerSize);
    else if (!badge.isEmpty())
        badgeSize = Capsule::sizeFor(badge);
    int trailing = badgeSize.isEmpty() ? 0 : nameGap + badgeSize.width();
    for (const QString& tag : tags)
        trailing += nameGap + Capsule::sizeFor(tag).width();
    // In a cell from 0 to 259 the text starts at 4 + 8 + 8 + 18 + 8 = 46. A spinner takes 4 + 12 =
    // 16, which leaves 259 - 4 - 46 - 16 = 193 for the name.
    const int room = cell.right() - margin - x - trailing;
    // A pixel to spare, so that rounding never elides a name that fits.
    const int nameWidth = std::min(nameMetrics.horizontalAdvance(name) + 1, room);
    // In a very narrow cell the room falls below zero; the name then gets no width, and the tags
    // and badge run on past the edge, where paint() clips them.
    layout.name = QRect(x, top, std::max(0, nameWidth), nameMetrics.height());
    x += layout.name.width();
    const int lineMiddle = layout.name.center().y();
    for (const QString& tag : tags) {
        const QSize size = Capsule::sizeFor(tag);
        x += nameGap;
        layout.tags.append(QRect(QPoint(x, lineMiddle - size.height() / 2), size));
        x += size.width();
    }
    if (!badgeSize.isEmpty())
        layout.badge =
            QRect(QPoint(x + nameGap, lineMiddle - badgeSize.height() / 2), badgeSize);
    // bottom() is the last pixel row inside the name's rectangle, so + 2 leaves the one free pixel
    // counted in linesHeight.
    if (hasSubtitle)
        layout.subtitle = QRect(textLeft, layout.name.bottom() + 2, cell.right() - textLeft,
                                captionMetrics.height());
    return layout;
}

void DeviceDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    if (index.column() != DeviceTableModel::deviceColumn) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The selection background and focus as for any cell, without its text and icon.
    QStyleOptionViewItem background = option;
    // Fills the copy from the index; the clearing comes after it, as this call would set the text
    // and icon again.
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const DeviceCellLayout layout = layoutDeviceCell(option.rect, index, option.font);
    painter->save();
    // Nothing of the cell reaches into the next column, whatever width it is given.
    painter->setClipRect(option.rect, Qt::IntersectClip);
    // On the selection's colour the capsules take the selected text's colour to stay legible.
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = text;
    secondary.setAlphaF(0.6f);

    QColor dot;
    switch (static_cast<DeviceTableModel::DeviceStatus>(
        index.data(DeviceTableModel::statusRole).toInt())) {
        case DeviceTableModel::DeviceStatus::blocked:
            dot = statusRed();
            break;
        case DeviceTableModel::DeviceStatus::online:
            dot = statusGreen();
            break;
        case DeviceTableModel::DeviceStatus::offline:
            dot = secondary;
            // Replaces the 0.6 of the secondary colour rather than multiplying it: the offline dot
            // is drawn at 35 % opacity.
            dot.setAlphaF(0.35f);
            break;
    }
    StatusDot::paint(*painter, layout.dot, dot);

    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    icon.paint(painter, layout.icon);

    painter->setFont(nameFont(option.font));
    painter->setPen(text);
    const QString name = index.data(Qt::DisplayRole).toString();
    painter->drawText(
        layout.name, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(painter->font()).elidedText(name, Qt::ElideRight, layout.name.width()));
    const QStringList tags = index.data(DeviceTableModel::tagsRole).toStringList();
    // layout.tags was built from the same role during this call, so index i is valid in both
    // lists.
    for (qsizetype i = 0; i < tags.size(); ++i)
        Capsule::paint(*painter, layout.tags[i], tags[i], selected ? text : accentColor(palette));
    if (index.data(DeviceTableModel::badgeBusyRole).toBool())
        Spinner::paintFrame(*painter, layout.badge, Spinner::currentPhase(), secondary);
    else if (!layout.badge.isNull())
        Capsule::paint(*painter, layout.badge,
                       index.data(DeviceTableModel::badgeTextRole).toString(),
                       selected ? text : statusRed());
    if (!layout.subtitle.isNull()) {
        painter->setFont(captionFont());
        painter->setPen(secondary);
        const QString subtitle = index.data(DeviceTableModel::subtitleRole).toString();
        painter->drawText(layout.subtitle, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(painter->font())
                              .elidedText(subtitle, Qt::ElideRight, layout.subtitle.width()));
    }
    painter->restore();
}

QSize DeviceDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), rowHeight()));
    return size;
}

bool DeviceDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                               const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip && index.column() == DeviceTableModel::deviceColumn) {
        const DeviceCellLayout layout = layoutDeviceCell(option.rect, index, option.font);
        const QString badgeHelp = index.data(DeviceTableModel::badgeHelpRole).toString();
        // Only the part of the badge inside the cell counts, as paint() clips the rest. A missing
        // badge gives an empty rectangle, which contains no point, and the event goes on to the
        // standard handling.
        if (layout.badge.intersected(option.rect).contains(event->pos()) && !badgeHelp.isEmpty()) {
            QToolTip::showText(event->globalPos(), badgeHelp, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// QStyledItemDelegate's painting and size hint both call this virtual method, so the icon's place
// is the same for the two.
void DeviceDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // The lock of a private address follows the address.
    if (index.column() == DeviceTableModel::macAddressColumn)
        option->decorationPosition = QStyleOptionViewItem::Right;
}

}  // namespace velmora
