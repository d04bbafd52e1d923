/*
 * Draws text on a pill-shaped tint, either as a label or straight into another painter. sizeFor()
 * and paint() share font(), so a rectangle measured by the first fits what the second draws.
 * paintEvent() replaces QLabel's own drawing and leaves the label to hold the text.
 */
#include "ui/capsule.h"

#include "ui/uistyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

namespace {

constexpr int horizontalPadding = 5;
constexpr int verticalPadding = 1;

}  // namespace

Capsule::Capsule(const QString& text, QColor color, QWidget* parent)
    : QLabel(parent), m_color(color) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font());
}

void Capsule::setColor(QColor color) {
    m_color = color;
    update();
}

QFont Capsule::font() {
    QFont font = caption2Font();
    font.setWeight(QFont::DemiBold);
    return font;
}

// The padding goes on both sides: text 40 wide and 14 high gives 50 by 16, which paint() rounds
// with a radius of 8.
QSize Capsule::sizeFor(const QString& text) {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text) + 2 * horizontalPadding,
                 metrics.height() + 2 * verticalPadding);
}

QSize Capsule::sizeHint() const {
    return sizeFor(text());
}

void Capsule::paint(QPainter& painter, const QRect& rect, const QString& text,
                    const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = color;
    fill.setAlphaF(0.15f);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), rect.height() / 2.0, rect.height() / 2.0);
    painter.fillPath(path, fill);
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

void Capsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSize size = sizeHint();
    // Keeps to the left and centres vertically: in a label 24 high, a capsule 16 high starts at 4.
    const QRect capsule(QPoint(0, (height() - size.height()) / 2), size);
    paint(painter, capsule, text(), m_color);
}

Tag::Tag(const QString& text, QWidget* parent) : Capsule(text, accentColor(QPalette()), parent) {}

}  // namespace velmora
