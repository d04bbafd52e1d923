#pragma once

#include "model/device.h"

class QMenu;

namespace velmora {

class Clock;
class NetworkMonitor;

// The entries that block a device for a chosen time or allow it again, for a context menu or the
// inspector's menu button. Built when the menu opens, so "blocking ready" is judged then.
class BlockMenuItems {
public:
    BlockMenuItems() = delete;

    // Adds the device's entries to the menu: nothing for the gateway and this computer, "Allow
    // internet" for a blocked device, else the "Block internet" submenu, disabled unless
    // blocking is ready. While a change of the device runs, the entries are disabled: a second
    // change would race the first on the router and in the history. True when entries were
    // added.
    static bool addTo(QMenu& menu, NetworkMonitor& monitor, const Clock& clock,
                      const Device& device);
    // The duration entries of "Block internet", from "For 15 minutes" to "Permanently", added
    // to the menu itself: the inspector's menu button is that menu.
    static void addDurations(QMenu& menu, NetworkMonitor& monitor, const Clock& clock,
                             const Device& device);

    // A history, a sign-in stored for its network (also in a locked keyring) and router work not
    // paused. Judged from the monitor's state, never by asking the keyring.
    static bool isBlockingReady(const NetworkMonitor& monitor);
    // The gateway and this computer cannot be blocked.
    static bool canBeBlocked(const Device& device) {
        return !device.isGateway && !device.isThisMac;
    }
};

}  // namespace velmora
