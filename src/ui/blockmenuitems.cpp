#include "ui/blockmenuitems.h"

#include "model/blockduration.h"
#include "monitor/networkmonitor.h"
#include "platform/clock.h"
#include "ui/symbols.h"
#include "ui/uitexts.h"

#include <QMenu>
#include <QPointer>

namespace velmora {

namespace {

QString durationEntry(BlockDuration duration) {
    switch (duration) {
        case BlockDuration::minutes15:
            return uitexts::for15Minutes();
        case BlockDuration::minutes30:
            return uitexts::for30Minutes();
        case BlockDuration::hour1:
            return uitexts::for1Hour();
        case BlockDuration::hours2:
            return uitexts::for2Hours();
        case BlockDuration::hours4:
            return uitexts::for4Hours();
        case BlockDuration::untilMorning:
            return uitexts::untilMorning();
        case BlockDuration::permanent:
            return uitexts::permanently();
    }
    return QString();
}

}  // namespace

bool BlockMenuItems::isBlockingReady(const NetworkMonitor& monitor) {
    // A sign-in in a locked keyring counts: choosing a block asks the user to unlock it.
    const SignInState signIn = monitor.signInState();
    return monitor.history() && !monitor.routerPaused() &&
           (signIn == SignInState::stored || signIn == SignInState::locked);
}

bool BlockMenuItems::addTo(QMenu& menu, NetworkMonitor& monitor, const Clock& clock,
                           const Device& device) {
    if (!canBeBlocked(device))
        return false;
    // Asked again without a prompt: a sign-in saved or removed in the keyring manager, or a
    // keyring unlocked meanwhile, shows from this opening on (or the next, when the keyring is
    // slow to answer).
    monitor.refreshSignInState();
    const bool changing = monitor.blockInProgress().contains(device.mac);
    const QPointer<NetworkMonitor> target(&monitor);

    if (monitor.blockedMACs().contains(device.mac)) {
        QAction* allow = menu.addAction(symbolIcon(QStringLiteral("checkmark.circle")),
                                        uitexts::allowInternet());
        allow->setEnabled(!changing);
        const QString mac = device.mac;
        QObject::connect(allow, &QAction::triggered, &monitor, [target, mac] {
            if (target)
                target->unblockDevice(mac);
        });
        return true;
    }

    QMenu* block = menu.addMenu(symbolIcon(QStringLiteral("nosign")), uitexts::blockInternet());
    addDurations(*block, monitor, clock, device);
    block->menuAction()->setEnabled(!changing && isBlockingReady(monitor));
    return true;
}

void BlockMenuItems::addDurations(QMenu& menu, NetworkMonitor& monitor, const Clock& clock,
                                  const Device& device) {
    const QPointer<NetworkMonitor> target(&monitor);
    for (BlockDuration duration : allBlockDurations) {
        if (duration == BlockDuration::permanent)
            menu.addSeparator();
        QAction* entry = menu.addAction(durationEntry(duration));
        // The end is worked out when the entry is chosen, not when the menu was built.
        QObject::connect(entry, &QAction::triggered, &monitor, [target, &clock, device, duration] {
            if (target)
                target->blockDevice(device, expiryDate(duration, clock.now()));
        });
    }
}

}  // namespace velmora
