#pragma once

#include "router/drivers/zterouter.h"
#include "support/drivertest.h"
#include "support/fakeztegateway.h"
#include "support/manualclock.h"
#include "support/qtprinters.h"
#include "support/runtask.h"

#include <gtest/gtest.h>

inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace velmora::test {

// A ZTE driver talking to a fake gateway on loopback, with the test's clock.
class ZTEGatewayTest : public DriverTest {
protected:
    void TearDown() override {
        EXPECT_EQ(gateway.protocolErrors(), QStringList{});
        DriverTest::TearDown();
    }

    void signIn() {
        runTask(driver.signIn(gateway.user, gateway.password));
        gateway.server().clearRequests();
    }

    // The targets of the requests since the last clearRequests(), with the feeds' time
    // parameter left out.
    QStringList targets() const {
        QStringList list;
        for (const HttpRequest& request : gateway.server().requests()) {
            QString target = QString::fromUtf8(request.method + ' ' + request.target);
            if (const qsizetype time = target.indexOf(QStringLiteral("&_=")); time >= 0)
                target.truncate(time);
            list.append(target);
        }
        return list;
    }

    ManualClock clock;
    FakeZTEGateway gateway;
    ZTERouter driver{gateway.client(), clock};
};

}  // namespace velmora::test
