#pragma once

#include "router/routerdetection.h"
#include "support/fakehttpserver.h"

#include <QList>

namespace velmora::test {

// Real detection against fake routers on 127.0.0.1, for monitor-level tests of a family: the
// monitor hands in the gateway address, detection runs on the fakes whatever it is, and the
// driver it builds talks to them and keeps the test's clock. The servers and the clock must
// outlive the detector and every driver it gives.
class LoopbackRouterDetector final : public RouterDetector {
public:
    LoopbackRouterDetector(QList<const FakeHttpServer*> servers, Clock& clock)
        : m_makeHTTP(routerHTTPFactory(std::move(servers))), m_clock(clock) {}

    QCoro::Task<RouterDetection> detect(QString) override {
        return detectRouter(QStringLiteral("127.0.0.1"), m_makeHTTP, m_clock);
    }

private:
    RouterHTTPFactory m_makeHTTP;
    Clock& m_clock;
};

}  // namespace velmora::test
