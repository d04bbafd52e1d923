#pragma once

#include "router/signinstore.h"
#include "support/fakehttpserver.h"
#include "support/labtest.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QString>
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
    static bool playRouterAtGateway(Lab& lab, FakeHttpServer& router, quint16 port = 80) {
        if (!lab.flushNeighbours(lab.thisComputer()))
            return false;
        LabNamespaceEntry gateway(lab.gateway().namespaceName);
        return gateway.entered() && router.listenOn(QHostAddress(lab.gateway().ip), port);
    }

    // Saves the router's sign-in in the session's throw-away keyring under the lab's gateway, as
    // the program stores it; the item goes with the test. The gateway's MAC makes it the test's
    // own, so every test needs a gateway MAC no other test uses: CTest runs tests side by side,
    // and one test's end would take away another's sign-in.
    bool storeLabSignIn(const Lab& lab, const QString& user, const QString& password) {
        if (storeRouterSignIn(user, password, lab.gateway().mac) != keyringStatus::success)
            return false;
        m_signInGateway = lab.gateway().mac;
        return true;
    }

    void TearDown() override {
        if (!m_signInGateway.isEmpty())
            deleteRouterSignIn(m_signInGateway);
        LabTest::TearDown();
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

private:
    QString m_signInGateway;
};

}  // namespace velmora::test
