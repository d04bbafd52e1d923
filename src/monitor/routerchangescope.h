#pragma once

#include "monitor/networkmonitor.h"

#include <QPointer>

namespace velmora {

// Held by a block or unblock from its first request to the router until its outcome is recorded
// in the history, so that prepareToQuit() never lets the program end between a change on the
// router and its record: a temporary block quitting there would stay on the router for good.
class NetworkMonitor::RouterChangeScope {
public:
    explicit RouterChangeScope(NetworkMonitor& monitor) : m_monitor(&monitor) {
        ++monitor.m_routerChanges;
    }
    ~RouterChangeScope() {
        if (m_monitor && --m_monitor->m_routerChanges == 0)
            m_monitor->m_routerChangesDone.resumeAll();
    }
    RouterChangeScope(const RouterChangeScope&) = delete;
    RouterChangeScope& operator=(const RouterChangeScope&) = delete;

private:
    QPointer<NetworkMonitor> m_monitor;
};

}  // namespace velmora
