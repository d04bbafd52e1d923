// A second program keeping a network's history, for the tests of two programs at work on one
// file: loads the history, says so, and waits for a line on standard input before it adds a
// device with a name and a permanent block record, saves and ends.
//   velmora_historyedit NETWORK_IDENTITY MAC NAME
// Prints "loaded", then "saved" or "not saved: <why>".
#include "model/networkhistory.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using namespace velmora;
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::puts("usage: velmora_historyedit NETWORK_IDENTITY MAC NAME");
        return 2;
    }
    NetworkHistory history = loadHistory(arguments[1]);
    std::puts("loaded");
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    Device device;
    device.mac = arguments[2];
    device.ip = QStringLiteral("192.168.1.77");
    device.customName = arguments[3];
    device.firstSeen = now;
    device.lastSeen = now;
    history.devices.insert(device.mac, device);
    if (!history.blocks)
        history.blocks.emplace();
    history.blocks->insert(device.mac, BlockEntry{std::nullopt, now});
    QString error;
    if (!history.save(&error)) {
        std::printf("not saved: %s\n", qPrintable(error));
        return 1;
    }
    std::puts("saved");
    return 0;
}
