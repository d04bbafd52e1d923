#include "router/routerdetection.h"

#include "router/routererror.h"
#include "router/routerlog.h"

namespace velmora {

namespace {

bool isUsable(const RouterHTTP::Response& reply) {
    return !reply.body.isEmpty() || reply.status == 401;
}

// The start page over one scheme, when it gave a usable reply.
QCoro::Task<std::optional<RouterHTTP::Response>> fetchStartPage(QString host, bool secure,
                                                                RouterHTTPFactory makeHTTP) {
    const std::unique_ptr<RouterHTTP> http = makeHTTP(host, secure, std::nullopt);
    try {
        RouterRequest probe =
            RouterRequest::get(QStringLiteral("/")).timeout(routerProbeTimeout).asProbe();
        RouterHTTP::Response reply = co_await http->request(std::move(probe));
        if (isUsable(reply))
            co_return reply;
    } catch (const RouterError&) {
        // Refused, reset, timed out or no HTTP at all: the other scheme may still answer.
    }
    co_return std::nullopt;
}

}  // namespace

QCoro::Task<RouterDetection> detectRouter(QString host, RouterHTTPFactory makeHTTP, Clock& clock) {
    for (const bool secure : {true, false}) {
        const auto reply = co_await fetchStartPage(host, secure, makeHTTP);
        if (!reply)
            continue;
        // A start page that redirected from https to http is the router speaking plain HTTP.
        const bool overHTTPS = reply->url.scheme() == u"https";
        const ProbedReply probed{host, overHTTPS, probeText(*reply)};
        const RouterSignature* signature = matchingSignature(probed.probeText);
        if (!signature)
            co_return RouterDetection{makeUnknownRouter(probed, makeHTTP, clock), std::nullopt};
        routerLogLocked(QStringLiteral("detected ") + signature->name +
                        QStringLiteral(" router at ") +
                        (overHTTPS ? QStringLiteral("https://") : QStringLiteral("http://")) + host);
        co_return RouterDetection{signature->makeDriver(probed, makeHTTP, clock), signature->family};
    }
    co_return RouterDetection{};
}

NetworkRouterDetector::NetworkRouterDetector(RouterHTTPFactory makeHTTP, Clock& clock)
    : m_makeHTTP(std::move(makeHTTP)), m_clock(clock) {}

QCoro::Task<RouterDetection> NetworkRouterDetector::detect(QString host) {
    return detectRouter(std::move(host), m_makeHTTP, m_clock);
}

}  // namespace velmora
