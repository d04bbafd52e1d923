#pragma once

#include "support/fakehttpserver.h"
#include "support/labtest.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>

namespace velmora::test {

// Base of the lab tests that run a router mode as the real program: this computer reaches a fake
// router at the gateway's address with a sign-in from the session's throw-away keyring.
class RouterLabTest : public LabTest {
protected:
    void SetUp() override {
        LabTest::SetUp();
        if (IsSkipped())
            return;
        if (qEnvironmentVariableIsEmpty("VELMORA_TEST_KEYRING"))
            GTEST_SKIP() << "needs the unlocked test keyring: run through scripts/test-session.sh";
    }

    // The router listens at the gateway's address on plain HTTP only (detection's HTTPS probe
    // is refused), taught nothing in advance: only the program's own echo may tell this computer
    // the gateway's MAC.
    static bool playRouterAtGateway(Lab& lab, FakeHttpServer& router) {
        if (!lab.flushNeighbours(lab.thisComputer()))
            return false;
        LabNamespaceEntry gateway(lab.gateway().namespaceName);
        return gateway.entered() && router.listenOn(QHostAddress(lab.gateway().ip), 80);
    }

    // The program run on this computer with `arguments` (options, or "CV_...=" settings first)
    // and a home of its own.
    static LabRunResult runProgram(Lab& lab, const QString& home, const QStringList& arguments) {
        return lab.run(lab.thisComputer(), labHomeEnvironment(home) + arguments,
                       LabRunOptions{false, std::chrono::seconds(60), true});
    }

    // The program's folder under a home it ran with.
    static QString supportFolder(const QString& home) {
        return home + QStringLiteral("/.local/share/Corvane");
    }

    static QByteArray routerLogOf(const QString& home) {
        QFile log(supportFolder(home) + QStringLiteral("/router-log.txt"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
};

}  // namespace velmora::test
