#pragma once

#include <QIcon>
#include <QRect>
#include <QSize>

namespace velmora {

// The tray icon as the program draws it: the Wi-Fi mark and the number of devices online.
QIcon trayIcon(int onlineCount);

// Where the tray's window goes: beside the icon when the tray host gives its place (XEmbed
// trays do; StatusNotifierItem hosts give an empty rectangle), else at the cursor; below that
// point, or above it when it is on the lower half of the screen; always inside `available`.
QPoint popupPosition(const QRect& iconGeometry, const QPoint& cursor, const QSize& popupSize,
                     const QRect& available);

}  // namespace velmora
