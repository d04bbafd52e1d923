#include "monitor/quitwait.h"

#include "monitor/networkmonitor.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <memory>

namespace velmora {

namespace {

QCoro::Task<> markEnd(QCoro::Task<> task, std::shared_ptr<bool> ended) {
    co_await std::move(task);
    *ended = true;
}

}  // namespace

void waitThroughExits(QCoro::Task<> task) {
    const auto ended = std::make_shared<bool>(false);
    markEnd(std::move(task), ended);
    // No nested QEventLoop: QCoreApplication::exit() ends every loop of the thread, and once it
    // was called a new one returns at once. Events pumped here go on whatever exits meanwhile.
    while (!*ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

QMetaObject::Connection finishRouterChangesBeforeQuit(NetworkMonitor& monitor) {
    return QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &monitor,
                            [&monitor] { waitThroughExits(monitor.prepareToQuit()); });
}

}  // namespace velmora
