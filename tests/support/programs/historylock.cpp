// Holds a network history's lock, as a program stopped in the middle of its save does (a
// command-line mode suspended with Ctrl-Z), for the tests of the programs that find it held:
// takes the lock, prints "locked", and lets go once a line (or the end of input) comes on
// standard input, or, given a time, once that time has passed: a test blocked in a wait of its
// own cannot tell it to.
//   velmora_historylock NETWORK_IDENTITY [MILLISECONDS]
#include "model/networkhistory.h"
#include "platform/filelock.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    using namespace velmora;
    using namespace std::chrono_literals;
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2 && arguments.size() != 3) {
        std::puts("usage: velmora_historylock NETWORK_IDENTITY [MILLISECONDS]");
        return 2;
    }
    const ExclusiveFileLock lock(historyLockPath(historyFileURL(arguments[1])), 60s);
    if (!lock.isLocked()) {
        std::puts("not locked");
        return 1;
    }
    std::puts("locked");
    std::fflush(stdout);
    if (arguments.size() == 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(arguments[2].toLongLong()));
        return 0;
    }
    std::string line;
    std::getline(std::cin, line);
    return 0;
}
