#pragma once

#include "support/routermonitortest.h"

#include <QColor>
#include <QImage>
#include <QString>

namespace velmora::test {

// The share of a tray icon's upper part, the Wi-Fi mark above the count badge, that stands out
// from the panel behind it as text must (a contrast of 3:1).
double trayMarkShareSeen(const QImage& icon, QColor panel);

// A monitor after one scan of a home network whose history file holds every kind of row the
// views show: online and offline devices, a private MAC, the gateway and this computer, blocks
// with and without an end, devices on router links and one with 45 sessions.
class ViewsTest : public RouterMonitorTest {
protected:
    // MACs and addresses, built at run time.
    static QString macOf(const QString& firstOctet, int last);
    static QString ipOf(int last) { return QStringLiteral("192.168.1.%1").arg(last); }

    const QString laptopMAC = macOf(QStringLiteral("00"), 9);    // .9, 45 sessions, on Wi-Fi
    const QString tvMAC = macOf(QStringLiteral("d8"), 100);      // .100, offline
    const QString printerMAC = macOf(QStringLiteral("da"), 33);  // no address, offline, private
    const QString kidMAC = macOf(QStringLiteral("00"), 30);      // .30, blocked for good, on LAN
    const QString consoleMAC = macOf(QStringLiteral("00"), 31);  // .31, blocked 59½ min more,
                                                                 // counted by the router
    // phoneMAC (aa:…, private) at phoneIP, on Wi-Fi; gatewayMAC and thisMAC as in the base.
    int hostsAdded = 0;  // by setOnlineCount

    void SetUp() override;

    const Device& device(const QString& mac) const;
    // Makes `online` devices online at once: a scan finds the home's devices and, when more are
    // wanted, hosts .150 and up; the devices past the number are forgotten.
    void setOnlineCount(int online);
    // Where the screenshots of the window tests go.
    static QString screenshotPath(const QString& name);
    // True when windows are shown on a real (Xvfb) display.
    static bool hasDisplay();
};

}  // namespace velmora::test
