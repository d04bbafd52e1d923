// A second program keeping a network's history, for the tests of two programs at work on one
// file: loads the history, says so, and waits for a line on standard input before it adds a
// device with a name and a block record, saves and ends. The record is permanent, or ends at
// UNTIL (ISO 8601) with the rule made for ADDRESS. The line says how the save
// is made: "go" as it is, "go without descriptors" with every file descriptor taken, "go as UID"
// as that user (the program then runs as root).
//   velmora_historyedit NETWORK_IDENTITY MAC NAME [UNTIL ADDRESS]
// Prints "loaded", then "saved" or "not saved: <why>".
#include "model/networkhistory.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Takes every descriptor the process may have (at most 256); they are given back before the
// program ends, whose own checks need some.
std::vector<int> takeEveryDescriptor() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(fd);
    return taken;
}

bool becomeUser(uid_t uid) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmora;
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4 && arguments.size() != 6) {
        std::puts("usage: velmora_historyedit NETWORK_IDENTITY MAC NAME [UNTIL ADDRESS]");
        return 2;
    }
    NetworkHistory history = loadHistory(arguments[1]);
    std::puts("loaded");
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);
    const std::string asUser = "go as ";
    std::vector<int> taken;
    if (go == "go without descriptors") {
        taken = takeEveryDescriptor();
    } else if (go.rfind(asUser, 0) == 0 && !becomeUser(uid_t(std::stoul(go.substr(asUser.size()))))) {
        std::puts("not saved: could not change user");
        return 1;
    }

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
    BlockEntry block{std::nullopt, now};
    if (arguments.size() == 6) {
        block.until = QDateTime::fromString(arguments[4], Qt::ISODate);
        block.address = arguments[5];
    }
    history.blocks->insert(device.mac, block);
    QString error;
    const bool saved = history.save(&error);
    for (const int fd : taken)
        ::close(fd);
    if (!saved) {
        std::printf("not saved: %s\n", qPrintable(error));
        return 1;
    }
    std::puts("saved");
    return 0;
}
