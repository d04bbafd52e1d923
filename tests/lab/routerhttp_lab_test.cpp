// The router client against a router given by name, where the lab's name server takes every
// query and never answers.
#include "labprobe.h"
#include "support/labtest.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class RouterHTTPLabTest : public LabTest {};

// libcurl looks the name up on a thread of its own; when the exchange ends first, it used to wait
// for that thread on the caller's, as long as the name server kept silent. Here the name server's
// wait is made 30 s: a request or a dropped client that waited for it would show that wait in
// its time and in the longest stall of its event loop, far above the bound below, while each
// normally ends within a second or two of its cause, however busy the machine.
TEST_F(RouterHTTPLabTest, ASilentNameServerHoldsUpNeitherTheTimeLimitNorTheEventLoop) {
    LabConfig config;
    config.hosts = {labHost(QStringLiteral("02:00:00:00:00:10"))};
    config.silentNameServer = true;
    Lab* lab = buildLab(config);
    ASSERT_TRUE(lab);
    struct Case {
        const char* name;
        QStringList arguments;
        QString outcome;
    };
    const Case cases[] = {
        {"time limit", {QStringLiteral("2000")}, QStringLiteral("unreachable The request timed out.")},
        {"client dropped", {QStringLiteral("60000"), QStringLiteral("500")},
         QStringLiteral("unreachable The request was cancelled.")},
    };
    const qint64 bound = 15'000;
    const QStringList slowNameServer = {QStringLiteral("RES_OPTIONS=timeout:30 attempts:1")};
    LabRunOptions options;
    options.timeLimit = std::chrono::seconds(120);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeOutput probe =
            runProbe(*lab, lab->thisComputer(),
                     QStringList{QStringLiteral("fetch"), QStringLiteral("router.lab")} + c.arguments,
                     options, slowNameServer);
        ASSERT_TRUE(probe.ok) << probe.diagnostics.toStdString();
        ASSERT_EQ(probe.lines.value(QStringLiteral("outcome")).size(), 1);
        EXPECT_EQ(probe.lines.value(QStringLiteral("outcome"))[0].mid(1).join(u' '), c.outcome);
        EXPECT_LT(probe.values(QStringLiteral("elapsed")).values().value(0).toLongLong(), bound)
            << probe.diagnostics.toStdString();
        EXPECT_LT(probe.values(QStringLiteral("stall")).values().value(0).toLongLong(), bound)
            << probe.diagnostics.toStdString();
    }
}

}  // namespace
}  // namespace velmora::test
