/*
 * Draws a fixed-size filled circle in one colour; the static paint() holds the drawing, so code
 * with a painter of its own can draw the same dot without a widget, as paintEvent() does here.
 */
#include "ui/statusdot.h"

#include <QPainter>

namespace velmora {

StatusDot::StatusDot(int diameter, QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
}

void StatusDot::setColor(const QColor& color) {
    m_color = color;
    update();
}

void StatusDot::paint(QPainter& painter, const QRectF& rect, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(rect);
    painter.restore();
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), m_color);
}

}  // namespace velmora
