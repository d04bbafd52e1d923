#pragma once

#include <QMetaObject>

namespace velmora {

class NetworkMonitor;

// Makes the application, when it is about to quit, first wait for the monitor's block or unblock
// in progress to be placed on the router and recorded (NetworkMonitor::waitForRouterChanges()).
// The event loop keeps running meanwhile. Returns the connection, for callers that undo it.
QMetaObject::Connection finishRouterChangesBeforeQuit(NetworkMonitor& monitor);

}  // namespace velmora
