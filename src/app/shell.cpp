#include "app/shell.h"

#include "app/terminationsignals.h"
#include "monitor/networkmonitor.h"
#include "monitor/quitwait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace velmora {

namespace {

// A scan's continuation would run on a destroyed monitor. Pumped here rather than in a nested
// event loop, which a QCoreApplication::exit() during the quit would keep from running.
void waitForScanToEnd(NetworkMonitor& monitor) {
    while (monitor.isScanning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

int runShell(std::unique_ptr<NetworkMonitor> monitor, const Clock& clock, LoginItem& loginItem,
             CorvaneApp::Options options, SingleInstance* instance) {
    const QMetaObject::Connection quitWait = finishRouterChangesBeforeQuit(*monitor);
    auto shell = std::make_unique<CorvaneApp>(*monitor, clock, loginItem, std::move(options));
    if (instance)
        shell->followLaterLaunches(*instance);
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::terminationRequested, shell.get(),
                     &CorvaneApp::quit);
    QTimer::singleShot(0, shell.get(), &CorvaneApp::start);
    const int status = QCoreApplication::exec();

    shell.reset();
    QObject::disconnect(quitWait);
    // The timers have stopped. A scan may take a while yet, and a session that is ending kills
    // the program soon.
    monitor->storeUsageTotals();
    waitForScanToEnd(*monitor);
    monitor.reset();
    return status;
}

}  // namespace velmora
