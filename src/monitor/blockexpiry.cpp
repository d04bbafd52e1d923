#include "monitor/networkmonitor.h"

namespace velmora {

// Lifting expired blocks needs the router transactions of blocking; until they exist no block
// can have been placed, so there is nothing to lift.
QCoro::Task<> NetworkMonitor::expireBlocks() {
    co_return;
}

}  // namespace velmora
