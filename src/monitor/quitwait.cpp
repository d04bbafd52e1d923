#include "monitor/quitwait.h"

#include "monitor/networkmonitor.h"

#include <QCoreApplication>

namespace velmora {

QMetaObject::Connection finishRouterChangesBeforeQuit(NetworkMonitor& monitor) {
    return QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &monitor,
                            [&monitor] { QCoro::waitFor(monitor.prepareToQuit()); });
}

}  // namespace velmora
