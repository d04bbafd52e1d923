#pragma once

#include <QCoroTask>
#include <QMetaObject>

namespace velmora {

class NetworkMonitor;

// Makes the application, when it is about to quit, first stop the monitor's timers and new router
// conversations and wait for the block or unblock already talking to the router to be placed and
// recorded, and for the histories to be written (NetworkMonitor::prepareToQuit()).
// The event loop keeps running meanwhile, and a further quit request (a second Ctrl-C) does not
// cut the wait short. Returns the connection, for callers that undo it.
QMetaObject::Connection finishRouterChangesBeforeQuit(NetworkMonitor& monitor);

// Runs the events of this thread until `task` has ended, also when QCoreApplication::exit() is
// called meanwhile (which ends any nested event loop, and QCoro::waitFor's with it).
void waitThroughExits(QCoro::Task<> task);

}  // namespace velmora
