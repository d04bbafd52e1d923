#include "diagnostics/routermodeservices.h"

#include "discovery/pingsweep.h"
#include "platform/clock.h"
#include "router/keyringsigninstore.h"

#include <QCoroFuture>
#include <QtConcurrent>

#include <chrono>

namespace velmora {

namespace {

// How long the echo waits for its answer; only the neighbour table's learning matters.
constexpr std::chrono::milliseconds echoWait{500};

void echoOnce(std::uint32_t host) {
    pingSweep({host}, echoWait);
}

// Plain functions handed to the thread pool rather than lambdas capturing the coroutine's
// parameters: with g++ 12 such a capture inside a co_await freed the parameter too early.
class SystemGatewayProbe final : public GatewayProbe {
public:
    QCoro::Task<std::optional<LocalNetwork>> detectNetwork() override {
        std::optional<LocalNetwork> network = co_await QtConcurrent::run(
            static_cast<std::optional<LocalNetwork> (*)()>(&LocalNetwork::detect));
        co_return network;
    }

    QCoro::Task<> echo(std::uint32_t host) override {
        co_await QtConcurrent::run(&echoOnce, host);
    }

    QCoro::Task<QList<ARPEntry>> readARPTable(QString interface) override {
        QList<ARPEntry> rows = co_await QtConcurrent::run(&velmora::readARPTable, interface);
        co_return rows;
    }
};

}  // namespace

RouterModeServices systemRouterModeServices() {
    RouterModeServices services;
    services.gatewayProbe = std::make_unique<SystemGatewayProbe>();
    services.signInStore = &KeyringSignInStore::shared();
    services.routerDetector =
        std::make_unique<NetworkRouterDetector>(defaultRouterHTTPFactory(), SystemClock::shared());
    return services;
}

}  // namespace velmora
