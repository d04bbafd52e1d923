#pragma once

#include "diagnostics/modeinterruption.h"
#include "discovery/arptable.h"
#include "discovery/localnetwork.h"
#include "router/routerdetection.h"
#include "router/signinstore.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace velmora {

// What the router modes ask of the system to find the router they talk to. The system's calls
// block: each runs off the main thread and finishes on the thread that awaits it.
class GatewayProbe {
public:
    virtual ~GatewayProbe() = default;

    // The network this computer is on; none without a usable IPv4 address.
    virtual QCoro::Task<std::optional<LocalNetwork>> detectNetwork() = 0;
    // One echo request to `host`, answered or not, so that the neighbour table learns it.
    virtual QCoro::Task<> echo(std::uint32_t host) = 0;
    // The neighbour table of the interface, in its order; empty when it cannot be read.
    virtual QCoro::Task<QList<ARPEntry>> readARPTable(QString interface) = 0;
};

// Everything the router modes work with. Tests hand in fakes; the program uses
// systemRouterModeServices().
struct RouterModeServices {
    std::unique_ptr<GatewayProbe> gatewayProbe;
    // Router sign-ins keyed by the router's MAC; not owned. Without one no sign-in is known.
    RouterSignInStore* signInStore = nullptr;
    // The driver for whatever router answers at the gateway.
    std::unique_ptr<RouterDetector> routerDetector;
    // Where a termination signal reaches a mode that changes the router; the program's entry
    // shares it with its signal watch.
    std::shared_ptr<ModeInterruption> interruption = std::make_shared<ModeInterruption>();
};

// The running system's collaborators: the keyring and routers reached over the network.
RouterModeServices systemRouterModeServices();

}  // namespace velmora
