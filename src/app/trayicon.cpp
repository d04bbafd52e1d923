#include "app/trayicon.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace velmora {

namespace {

// The tray host says nothing of the panel's colour, which may be light or dark. The mark is drawn
// as symbolic icons are, in a dark grey, and ringed with a light halo: the ink reads on a light
// panel, the halo on a dark one.
const QColor markInk(0x2e, 0x34, 0x36);
const QColor markHalo(255, 255, 255, 235);

// The three arcs and the dot of the Wi-Fi mark in a square, widened by `spread` on each side.
void paintWiFiMark(QPainter& painter, const QRectF& square, const QColor& color, double spread) {
    const QPointF base(square.center().x(), square.bottom() - square.height() * 0.12);
    QPen pen(color, square.width() * 0.09 + 2 * spread, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (int arc = 1; arc <= 3; ++arc) {
        const double radius = square.height() * 0.26 * arc;
        const QRectF circle(base.x() - radius, base.y() - radius, 2 * radius, 2 * radius);
        painter.drawArc(circle, 45 * 16, 90 * 16);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const double dot = square.width() * 0.08 + spread;
    painter.drawEllipse(base, dot, dot);
}

QPixmap trayPixmap(int side, int onlineCount) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by the halo, so that it is not cut at the icon's edge.
    const double halo = std::max(1.0, side / 16.0);
    const QRectF mark(halo, halo, side * 0.75, side * 0.75);
    paintWiFiMark(painter, mark, markHalo, halo);
    paintWiFiMark(painter, mark, markInk, 0);

    // The count in a blue round badge at the lower right, ringed like the mark.
    const QString count = QString::number(onlineCount);
    QFont font;
    font.setBold(true);
    font.setPixelSize(std::max(7, static_cast<int>(side * (count.size() > 2 ? 0.38 : 0.48))));
    painter.setFont(font);
    const double badgeWidth =
        std::min<double>(side, painter.fontMetrics().horizontalAdvance(count) + side * 0.2);
    const double badgeHeight = side * 0.55;
    const QRectF badge(side - badgeWidth, side - badgeHeight, badgeWidth, badgeHeight);
    painter.setPen(QPen(markHalo, halo));
    painter.setBrush(QColor(40, 120, 220));
    painter.drawRoundedRect(badge.adjusted(halo / 2, halo / 2, -halo / 2, -halo / 2),
                            badgeHeight / 2, badgeHeight / 2);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, count);
    return pixmap;
}

}  // namespace

QIcon trayIcon(int onlineCount) {
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(trayPixmap(side, onlineCount));
    return icon;
}

QPoint popupPosition(const QRect& iconGeometry, const QPoint& cursor, const QSize& popupSize,
                     const QRect& available) {
    const QRect anchor = iconGeometry.isValid() && !iconGeometry.isEmpty()
                             ? iconGeometry
                             : QRect(cursor, QSize(1, 1));
    int x = anchor.center().x() - popupSize.width() / 2;
    const bool low = anchor.center().y() > available.center().y();
    int y = low ? anchor.top() - popupSize.height() : anchor.bottom() + 1;
    x = std::clamp(x, available.left(), std::max(available.left(),
                                                 available.right() + 1 - popupSize.width()));
    y = std::clamp(y, available.top(), std::max(available.top(),
                                                available.bottom() + 1 - popupSize.height()));
    return {x, y};
}

}  // namespace velmora
