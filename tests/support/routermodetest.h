#pragma once

#include "diagnostics/routermodeservices.h"
#include "support/homenetwork.h"
#include "support/scriptedgatewayprobe.h"
#include "support/scriptedrouter.h"
#include "support/temphome.h"

#include <memory>

namespace velmora::test {

// A router mode on the home network against a scripted system. The router's MAC and its sign-in
// are made at run time, so a text freed too early cannot pass unseen as a literal would.
class RouterModeTest : public TempHomeTest {
protected:
    // A fresh script for the next run: the network, and what each neighbour-table read gives.
    void scriptGateway(std::optional<LocalNetwork> network, QList<QList<ARPEntry>> arpReads) {
        gateway = std::make_shared<ScriptedGateway>();
        gateway->network = std::move(network);
        gateway->arpReads = std::move(arpReads);
    }

    // Services whose probe answers from `gateway`'s script; `detector` may be null for the
    // prologue alone. The sign-ins come from `signIns`.
    RouterModeServices services(std::unique_ptr<RouterDetector> detector = nullptr) {
        RouterModeServices services;
        services.gatewayProbe = std::make_unique<ScriptedGatewayProbe>(gateway);
        services.signInStore = &signIns;
        services.routerDetector = std::move(detector);
        return services;
    }

    const QString gatewayIP = QStringLiteral("192.168.1.%1").arg(1);
    const QString routerMAC = QStringLiteral("a4:2b:b0:%1").arg(QStringLiteral("12:34:56"));
    const QString user = QStringLiteral("root-%1").arg(7);
    const QString password = QStringLiteral("s3cret-%1").arg(7);
    const ARPEntry gatewayRow{gatewayIP, routerMAC, true};
    // A neighbour whose address only starts like the gateway's.
    const ARPEntry strangerRow{QStringLiteral("192.168.1.10"), QStringLiteral("a4:2b:b0:00:00:10"), true};
    std::shared_ptr<ScriptedGateway> gateway = std::make_shared<ScriptedGateway>();
    MemorySignInStore signIns;
};

}  // namespace velmora::test
