/*
 * Tests the opening steps that the router modes share: find the gateway, learn its MAC from the
 * neighbour table and look up the sign-in saved under that MAC. The fixture scripts the network
 * and the table reads, runs the prologue once and gathers its result, printed lines and echoes in
 * one value. A run either gives a complete sign-in and prints nothing, or gives nothing and prints
 * one line in the mode's own wording. Detection itself isn't run here; just its stop line is
 * compared.
 */
#include "diagnostics/routerprologue.h"

#include "model/addresses.h"
#include "support/qtprinters.h"
#include "support/routermodetest.h"
#include "support/runtask.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class RouterPrologueTest : public RouterModeTest {
protected:
    struct Outcome {
        // Empty when the prologue stopped; the reason is then in lines.
        std::optional<ResolvedRouterSignIn> resolved;
        QStringList lines;
        // The addresses echoed, as IPv4 numbers, in the order they were sent.
        QList<std::uint32_t> echoes;
        QStringList readInterfaces;
    };

    // One run of the prologue on `network` with fresh neighbour-table reads.
    Outcome resolve(DiagnosticMode mode, std::optional<LocalNetwork> network,
                    QList<QList<ARPEntry>> arpReads) {
        // Scripting the gateway anew keeps the counts apart: the echoes copied below belong to
        // this run alone, even when a test calls resolve several times.
        scriptGateway(std::move(network), std::move(arpReads));
        RouterModeServices modeServices = services();
        Outcome outcome;
        outcome.resolved = runTask(resolveRouterSignIn(
            mode, modeServices, [&outcome](const QStringList& items) { outcome.lines.append(items.join(u' ')); }));
        outcome.echoes = gateway->echoes;
        outcome.readInterfaces = gateway->readInterfaces;
        return outcome;
    }

    // A network that is up but has no gateway, which must be treated like having no network.
    static LocalNetwork gatewayless() {
        LocalNetwork network = homeNetwork();
        network.gateway.reset();
        return network;
    }
};

TEST_F(RouterPrologueTest, GivesTheSignInSavedUnderTheGatewaysMAC) {
    signIns.signIns.insert(routerMAC, RouterSignIn{user, password});
    const Outcome outcome = resolve(DiagnosticMode::routerDiagnostics, homeNetwork(), {{gatewayRow}});
    ASSERT_TRUE(outcome.resolved);
    EXPECT_EQ(outcome.resolved->network, homeNetwork());
    EXPECT_EQ(outcome.resolved->gateway, gatewayIP);
    EXPECT_EQ(outcome.resolved->routerMAC, routerMAC);
    EXPECT_EQ(outcome.resolved->user, user);
    EXPECT_EQ(outcome.resolved->password, password);
    EXPECT_EQ(outcome.lines, QStringList());
    // Found at once: one echo, to the gateway alone.
    EXPECT_EQ(outcome.echoes, QList<std::uint32_t>{*parseIPv4(gatewayIP)});
    EXPECT_EQ(outcome.readInterfaces, QStringList{homeNetwork().interface});
}

// Standard output keeps the mode's line; standard error says what kept the sign-in back.
TEST_F(RouterPrologueTest, ASignInInALockedKeyringIsSaidToBeLockedOnStandardError) {
    // Static, because a Qt message handler is a plain function pointer and the lambda can't
    // capture anything. The list outlives the test, so it's cleared first in case the test is
    // repeated in one process.
    static QStringList warnings;
    warnings.clear();
    // The handler applies to the whole process and drops messages other than warnings while it's
    // installed.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtWarningMsg)
                warnings.append(message);
        });
    signIns.signIns.insert(routerMAC, RouterSignIn{user, password});
    signIns.locked = true;
    const Outcome locked =
        resolve(DiagnosticMode::routerDiagnostics, homeNetwork(), {{gatewayRow}});
    // Only the saved sign-ins are removed; the locked flag isn't reset here. The second run
    // therefore shows what the mode says when there is nothing to unlock for.
    signIns.signIns.clear();
    const Outcome missing =
        resolve(DiagnosticMode::routerDiagnostics, homeNetwork(), {{gatewayRow}});
    // Restored before the checks, so the handler can't stay behind whatever they find.
    qInstallMessageHandler(previous);

    const QStringList line{QStringLiteral("no saved router sign-in for this network (") +
                           routerMAC + u')'};
    EXPECT_FALSE(locked.resolved);
    EXPECT_EQ(locked.lines, line);
    EXPECT_EQ(missing.lines, line);
    // Prompts and warnings are counted over both runs together: one of each in total. Standard
    // output is the same in both, so the warning alone tells a locked keyring from a missing
    // sign-in.
    EXPECT_EQ(signIns.prompts, 1);
    EXPECT_EQ(warnings,
              QStringList{QStringLiteral(
                  "The keyring is locked, so the saved router sign-in can't be read. Unlock it "
                  "(for example by signing in to the desktop, or in your keyring manager) and try "
                  "again.")});
}

TEST_F(RouterPrologueTest, EveryRouterModeStopsWithItsOwnLine) {
    const QString plainNoSignIn = QStringLiteral("no saved router sign-in for this network");
    const struct {
        DiagnosticMode mode;
        // Printed when the gateway's MAC can't be found. Several modes use the same words here and
        // for a missing sign-in; router diagnostics adds the cause in brackets, and the name test
        // has a separate sentence for each.
        QString noRouterMAC;
        QString noSignIn;
        QString detectionFailed;
    } rows[] = {
        {DiagnosticMode::routerRead, plainNoSignIn, plainNoSignIn, QStringLiteral("not a ZTE router")},
        {DiagnosticMode::routerDiagnostics,
         QStringLiteral("no saved router sign-in for this network (no router MAC)"),
         QStringLiteral("no saved router sign-in for this network (") + routerMAC + u')',
         QStringLiteral("no router answered at ") + gatewayIP},
        {DiagnosticMode::huaweiFilterStatus, plainNoSignIn, plainNoSignIn, QStringLiteral("not a Huawei router")},
        {DiagnosticMode::huaweiBlockTest, plainNoSignIn, plainNoSignIn, QStringLiteral("not a Huawei router")},
        {DiagnosticMode::routerBlockTest, plainNoSignIn, plainNoSignIn, QStringLiteral("not a ZTE router")},
        {DiagnosticMode::routerNameTest, QStringLiteral("router MAC not found"),
         QStringLiteral("couldn't read the saved router sign-in (keyring)"), QStringLiteral("not a ZTE router")},
    };
    // Another router's sign-in is saved: only the gateway's own MAC counts.
    signIns.signIns.insert(QStringLiteral("a4:2b:b0:00:00:99"), RouterSignIn{user, password});
    const QList<ARPEntry> strangers{strangerRow,
                                    {QStringLiteral("192.168.1.100"), QStringLiteral("a4:2b:b0:00:01:00"), true}};

    for (const auto& row : rows) {
        SCOPED_TRACE(optionName(row.mode).toStdString());
        // No network and a network without a gateway give the same line, and the run ends before
        // any echo.
        for (const std::optional<LocalNetwork>& network : {std::optional<LocalNetwork>(), std::optional(gatewayless())}) {
            const Outcome outcome = resolve(row.mode, network, {});
            EXPECT_FALSE(outcome.resolved);
            EXPECT_EQ(outcome.lines, QStringList{QStringLiteral("no network")});
            EXPECT_TRUE(outcome.echoes.isEmpty());
        }

        // The gateway never listed (an address that only starts like it is no match).
        const Outcome missing = resolve(row.mode, homeNetwork(), QList<QList<ARPEntry>>(6, strangers));
        EXPECT_FALSE(missing.resolved);
        EXPECT_EQ(missing.lines, QStringList{row.noRouterMAC});
        // Six reads are scripted, but the number of echoes is set by routerMACAttempts. Each one
        // goes to the gateway's address.
        EXPECT_EQ(missing.echoes, QList<std::uint32_t>(routerMACAttempts, *parseIPv4(gatewayIP)));

        // The MAC is found at once this time, but the one saved sign-in is under another router's
        // MAC.
        const Outcome unsaved = resolve(row.mode, homeNetwork(), {{gatewayRow}});
        EXPECT_FALSE(unsaved.resolved);
        EXPECT_EQ(unsaved.lines, QStringList{row.noSignIn});

        // The prologue doesn't print this line itself; the text is read straight from the mode's
        // stop lines.
        EXPECT_EQ(routerStopLines(row.mode).detectionFailedLine(gatewayIP), row.detectionFailed);
    }
}

TEST_F(RouterPrologueTest, SearchesUntilTheGatewayIsListedAndTakesItsFirstRowStaleOrNot) {
    signIns.signIns.insert(routerMAC, RouterSignIn{user, password});
    // The flag is false for a stale row. Such a row still names the right MAC, so it has to be
    // accepted.
    const ARPEntry stale{gatewayIP, routerMAC, false};
    const ARPEntry later{gatewayIP, QStringLiteral("a4:2b:b0:00:00:02"), true};
    const Outcome outcome = resolve(
        DiagnosticMode::routerDiagnostics, homeNetwork(),
        {{}, {strangerRow}, {stale, later}, {later}});
    ASSERT_TRUE(outcome.resolved);
    // Had the later row been taken, its MAC ending in 02 would have no saved sign-in and nothing
    // would be resolved.
    EXPECT_EQ(outcome.resolved->routerMAC, routerMAC);
    // No echo after the find.
    EXPECT_EQ(outcome.echoes.size(), 3);
}

TEST_F(RouterPrologueTest, AGatewayThatIsNoAddressIsNeverEchoed) {
    LocalNetwork network = homeNetwork();
    // A host name doesn't parse as IPv4, so there's no address to echo or to match in the table.
    // The run ends as if the MAC hadn't been found.
    network.gateway = QStringLiteral("router.lan");
    const Outcome outcome = resolve(DiagnosticMode::routerDiagnostics, network, {});
    EXPECT_EQ(outcome.lines,
              QStringList{QStringLiteral("no saved router sign-in for this network (no router MAC)")});
    EXPECT_TRUE(outcome.echoes.isEmpty());
}

}  // namespace
}  // namespace velmora::test
