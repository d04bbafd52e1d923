#pragma once

#include "router/routerdriver.h"
#include "router/routerhttp.h"
#include "router/routersignatures.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace velmora {

// What detection found at a gateway.
struct RouterDetection {
    // A fresh driver for one conversation, owned by the caller; null when nothing usable
    // answered on either scheme.
    std::unique_ptr<RouterDriver> driver;
    // The family the start page was recognised as; absent when it matched no family (the driver
    // is then UnknownRouter) or nothing answered.
    std::optional<RouterFamily> family;

    explicit operator bool() const { return driver != nullptr; }
};

// How long each probe of the start page may take.
inline constexpr std::chrono::seconds routerProbeTimeout{6};

// Fetches the start page of the router at `host` (a dotted IPv4 address), HTTPS first, then plain
// HTTP, following its redirects wherever they lead (the probe carries no secret; over https,
// only the router's own host is spared the verification of its certificate), and builds the
// driver of the family it recognises (logging "detected <row> router at <scheme>://<host>"), or
// UnknownRouter when the page matches no family; the driver speaks to `host` over the scheme the
// page finally came over. A reply is usable when its body is not empty or its status is 401; a
// usable HTTPS reply ends the search. Never fails.
// `makeHTTP` makes the probe's clients and the driver's; the driver keeps `clock`, which must
// outlive it.
QCoro::Task<RouterDetection> detectRouter(QString host,
                                          RouterHTTPFactory makeHTTP = defaultRouterHTTPFactory(),
                                          Clock& clock = SystemClock::shared());

// Where the monitor gets a driver at the start of each router conversation; tests hand in one
// that returns scripted drivers.
class RouterDetector {
public:
    virtual ~RouterDetector() = default;
    virtual QCoro::Task<RouterDetection> detect(QString host) = 0;
};

// The real one: detectRouter() over the network.
class NetworkRouterDetector final : public RouterDetector {
public:
    explicit NetworkRouterDetector(RouterHTTPFactory makeHTTP = defaultRouterHTTPFactory(),
                                   Clock& clock = SystemClock::shared());
    QCoro::Task<RouterDetection> detect(QString host) override;

private:
    RouterHTTPFactory m_makeHTTP;
    Clock& m_clock;
};

}  // namespace velmora
