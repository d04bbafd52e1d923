#pragma once

#include "model/device.h"
#include "monitor/networkmonitor.h"

#include <QString>

namespace velmora {

// The published device with this MAC; none when the monitor no longer lists it. The pointer
// lives until the monitor publishes its devices again.
inline const Device* publishedDevice(const NetworkMonitor& monitor, const QString& mac) {
    for (const Device& device : monitor.devices()) {
        if (device.mac == mac)
            return &device;
    }
    return nullptr;
}

}  // namespace velmora
