// A launch of the application without its monitor and windows, so that many launches can race
// for the running copy's place without a network: it hands its wish over or becomes the running
// copy exactly as the program does (runOrHandOver), with the same exit statuses and lines on
// standard error. The one that runs prints "running", then "wish" for each wish it takes. At
// SIGTERM it quits as the program does: it prints "quitting" and tells later launches that it
// quits while its event loop runs on for QUIT_MS, then prints "loop ended" and waits AFTER_MS
// without it (the quit's last waits), prints "ended" and lets the lock go.
//   velmora_launch SOCKET_PATH [QUIT_MS [AFTER_MS]]
#include "app/singleinstance.h"
#include "app/terminationsignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

int main(int argc, char** argv) {
    using namespace velmora;
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2 || arguments.size() > 4) {
        std::fputs("usage: velmora_launch SOCKET_PATH [QUIT_MS [AFTER_MS]]\n", stderr);
        return 2;
    }
    const std::chrono::milliseconds quitFor(arguments.value(2).toLongLong());
    const std::chrono::milliseconds afterLoop(arguments.value(3).toLongLong());

    SingleInstance instance(arguments[1]);
    if (const std::optional<int> status =
            runOrHandOver(instance, SingleInstance::Wish::showMainWindow))
        return *status;
    std::puts("running");
    std::fflush(stdout);
    QObject::connect(&instance, &SingleInstance::wishReceived, [] {
        std::puts("wish");
        std::fflush(stdout);
    });
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::terminationRequested, &app, [&] {
        instance.beginQuit();
        std::puts("quitting");
        std::fflush(stdout);
        QTimer::singleShot(quitFor, &app, [] { QCoreApplication::exit(0); });
    });
    const int status = QCoreApplication::exec();
    std::puts("loop ended");
    std::fflush(stdout);
    std::this_thread::sleep_for(afterLoop);
    std::puts("ended");
    std::fflush(stdout);
    return status;
}
