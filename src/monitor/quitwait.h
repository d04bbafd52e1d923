#pragma once

#include <QMetaObject>

namespace velmora {

class NetworkMonitor;

// Makes the application, when it is about to quit, first stop the monitor's timers and new router
// conversations and wait for the block or unblock already talking to the router to be placed and
// recorded, and for the histories to be written (NetworkMonitor::prepareToQuit()).
// The event loop keeps running meanwhile. Returns the connection, for callers that undo it.
QMetaObject::Connection finishRouterChangesBeforeQuit(NetworkMonitor& monitor);

}  // namespace velmora
