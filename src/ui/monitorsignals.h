#pragma once

#include "monitor/networkmonitor.h"

#include <QObject>

#include <functional>

namespace velmora {

// Which of the monitor's changes a view follows.
enum class MonitorChanges {
    all,
    // Everything but the 3 s usage tick, for work too costly to run that often.
    allButUsage,
};

// Calls `refresh` on the receiver's thread whenever the monitor publishes one of the changes.
void onMonitorChanges(const NetworkMonitor& monitor, QObject* receiver, MonitorChanges changes,
                      std::function<void()> refresh);

}  // namespace velmora
