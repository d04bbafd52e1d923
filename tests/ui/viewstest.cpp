/*
 * Sets up the home network that the view tests share, and measures how well a tray icon stands
 * out. SetUp() saves the history first, then adds ARP rows and a router reading for the same MACs,
 * and scans last, when all of them are in place. Tests then look devices up by MAC or change how
 * many are online, which can scan again and forget devices.
 */
#include "ui/viewstest.h"

#include "model/networkhistory.h"
#include "ui/devicelookup.h"

#include <QDir>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velmora::test {

namespace {

using namespace std::chrono_literals;

// Undoes the sRGB gamma of each channel before weighting them, so black gives 0 and white 1. Alpha
// is ignored: the pixel must already be blended with its background.
double luminance(QRgb pixel) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) +
           0.0722 * channel(qBlue(pixel));
}

// The contrast ratio of two colours, 1 (none) to 21 (black on white).
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The one session lasts an hour and ends at lastSeen. firstSeen lies 50 days back, early enough
// for the 45 daily sessions SetUp() gives the laptop.
Device storedDevice(const QString& mac, const QString& ip, const QDateTime& lastSeen) {
    Device device;
    device.mac = mac;
    device.ip = ip;
    device.firstSeen = lastSeen.addDays(-50);
    device.lastSeen = lastSeen;
    device.sessions = {ConnectionSession{lastSeen.addSecs(-3600), lastSeen}};
    return device;
}

}  // namespace

double trayMarkShareSeen(const QImage& icon, QColor panel) {
    // The division rounds down: 22 px gives 44 / 5 = 8 rows. The icon must be at least 3 px high
    // to have a row to divide by.
    const int rows = icon.height() * 2 / 5;
    int seen = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < icon.width(); ++x)
            seen += contrast(icon.pixel(x, y), panel.rgb()) >= 3.0 ? 1 : 0;
    return static_cast<double>(seen) / (rows * icon.width());
}

// The last octet is padded to two hex digits, so 9 becomes 09 and 100 becomes 64; it must stay
// within 0 to 255.
QString ViewsTest::macOf(const QString& firstOctet, int last) {
    return QStringLiteral("%1:1b:63:00:00:%2").arg(firstOctet).arg(last, 2, 16, QLatin1Char('0'));
}

void ViewsTest::SetUp() {
    RouterMonitorTest::SetUp();
    const QDateTime now = clock.now();
    const QDateTime recently = now.addSecs(-60);
    const QDateTime lastWeek = now.addDays(-7);

    NetworkHistory history;
    history.networkID = gatewayMAC;
    history.ssid = QStringLiteral("Home");

    Device laptop = storedDevice(laptopMAC, ipOf(9), recently);
    laptop.bonjourName = QStringLiteral("Anna's %1").arg(QStringLiteral("MacBook"));
    laptop.hostname = QStringLiteral("annas-laptop.local");
    laptop.vendor = QStringLiteral("Apple, Inc.");
    laptop.services = {QStringLiteral("_airplay._tcp"), QStringLiteral("_workstation._tcp")};
    laptop.sessions.clear();
    // Runs from the oldest day to the newest, one two-hour session a day; the last ends exactly at
    // the laptop's lastSeen.
    for (int day = 44; day >= 0; --day) {
        const QDateTime start = recently.addDays(-day).addSecs(-7200);
        laptop.sessions.append({start, start.addSecs(7200)});
    }

    Device tv = storedDevice(tvMAC, ipOf(100), lastWeek);
    tv.bonjourName = QStringLiteral("Living room %1").arg(QStringLiteral("TV"));
    Device printer = storedDevice(printerMAC, QString(), lastWeek);
    Device kid = storedDevice(kidMAC, ipOf(30), recently);
    kid.customName = QStringLiteral("Kid's %1").arg(QStringLiteral("tablet"));
    Device console = storedDevice(consoleMAC, ipOf(31), recently);
    console.customName = QStringLiteral("Game %1").arg(QStringLiteral("console"));
    Device phone = storedDevice(phoneMAC, phoneIP, recently);
    phone.routerName = QStringLiteral("Bens-%1").arg(QStringLiteral("Phone"));

    for (const Device& device : {laptop, tv, printer, kid, console, phone})
        history.devices.insert(device.mac, device);
    // The block ends 59½ minutes from now and the second time is 30 seconds ago, an hour in all.
    // The kid's tablet has no entry here, only a place in the router's blocked list below, which
    // makes its block the one without an end.
    history.blocks = QMap<QString, BlockEntry>{
        {consoleMAC, BlockEntry{now.addSecs(59 * 60 + 30), now.addSecs(-30)}},
    };
    history.save();

    // The TV and the printer get no row, so they stay offline.
    for (int last : {9, 30, 31})
        sources->findings.arpRows.append({ipOf(last), macOf(QStringLiteral("00"), last), true});

    RouterSnapshot& reading = router->reading;
    reading.links = {
        RouterLink{QStringLiteral("wifi5"), QStringLiteral("Home 5 GHz"), true, 2'350'000'000,
                   1'500'000},
        RouterLink{QStringLiteral("lan1"), QStringLiteral("LAN 1"), false, 12'000, 999},
    };
    reading.clients = {
        RouterClient{phoneMAC, phoneIP, std::nullopt, QStringLiteral("wifi5"), std::nullopt,
                     std::nullopt},
        RouterClient{laptopMAC, ipOf(9), std::nullopt, QStringLiteral("wifi5"), std::nullopt,
                     std::nullopt},
        RouterClient{kidMAC, ipOf(30), std::nullopt, QStringLiteral("lan1"), std::nullopt,
                     std::nullopt},
        // A family that counts per device, on a band without counters of its own.
        RouterClient{consoleMAC, ipOf(31), std::nullopt, QStringLiteral("2.4GHz"),
                     RouterDeviceUsage{1'500'000, std::nullopt, 2'350'000'000, std::nullopt},
                     std::nullopt},
    };
    router->blocked = {kidMAC, consoleMAC};
    reading.blocked = router->blocked;
    scanned();
}

const Device& ViewsTest::device(const QString& mac) const {
    if (const Device* device = publishedDevice(*monitor, mac))
        return *device;
    // The failure does not stop the test, so an empty device is returned for the caller's
    // reference to bind to.
    ADD_FAILURE() << "no device " << mac.toStdString();
    static const Device none;
    return none;
}

void ViewsTest::setOnlineCount(int online) {
    // hostsAdded lasts between calls, so no address is added twice: after 3, asking for 5 adds
    // only .153 and .154. Up to 105 hosts fit below .255.
    for (; hostsAdded < online; ++hostsAdded) {
        sources->findings.arpRows.append(
            {ipOf(150 + hostsAdded), macOf(QStringLiteral("06"), 150 + hostsAdded), true});
    }
    if (monitor->onlineCount() < online)
        runTask(monitor->scan());
    // Iterates over a copy, because forgetDevice() changes the monitor's list. The count is read
    // afresh each time, so forgetting stops at the wanted number, and offline devices are kept.
    for (const Device& device : QList<Device>(monitor->devices())) {
        if (monitor->onlineCount() > online && device.isOnline())
            monitor->forgetDevice(device.mac);
    }
    ASSERT_EQ(monitor->onlineCount(), online);
}

QString ViewsTest::screenshotPath(const QString& name) {
    const QString folder = QStringLiteral(VELMORA_TEST_SCREENSHOTS);
    QDir().mkpath(folder);
    return folder + u'/' + name + QStringLiteral(".png");
}

// main() chooses xcb only after starting an Xvfb server, and offscreen otherwise.
bool ViewsTest::hasDisplay() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

}  // namespace velmora::test
