#include "monitor/networkmonitor.h"

namespace velmora {

// Reading the router through the router lock comes with router access in the monitor; until
// then a scan finds no reading and merges without router clients.
QCoro::Task<> NetworkMonitor::pollRouter(QString gateway) {
    Q_UNUSED(gateway);
    co_return;
}

}  // namespace velmora
