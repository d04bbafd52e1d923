// The stops of the ZTE and Huawei modes before they talk to the router: each prints its one line
// and asks nothing of the router beyond detection.
#include "diagnostics/huaweifiltertools.h"
#include "diagnostics/routerblocktest.h"
#include "diagnostics/routernametest.h"
#include "diagnostics/routerread.h"
#include "support/fakehttpserver.h"
#include "support/homenetwork.h"
#include "support/loopbackrouterdetector.h"
#include "support/manualclock.h"
#include "support/qtprinters.h"
#include "support/routermodetest.h"
#include "support/runtask.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {
namespace {

using ModeRun = std::function<QCoro::Task<>(RouterModeServices, Clock&, LinePrinter)>;

class FamilyModeStopsTest : public RouterModeTest {};

// Plays each of the five modes against each of the four stops, 20 runs in all. A stop's position
// in stops is also the position of its expected line in stopLines, so the two must keep the same
// order.
TEST_F(FamilyModeStopsTest, EachStopPrintsTheModesLine) {
    // An ARP table without the router's row, so its MAC cannot be found.
    const QList<ARPEntry> strangers{strangerRow};
    const struct {
        const char* name;
        ModeRun run;
        QStringList stopLines;  // no network, no router MAC, no sign-in, no router of the family
    } modes[] = {
        {"--huawei-filter-status",
         [](RouterModeServices services, Clock&, LinePrinter print) {
             return runHuaweiFilterStatusCommand(std::move(services), std::move(print));
         },
         {QStringLiteral("no network"), QStringLiteral("no saved router sign-in for this network"),
          QStringLiteral("no saved router sign-in for this network"), QStringLiteral("not a Huawei router")}},
        {"--huawei-block-test",
         [](RouterModeServices services, Clock&, LinePrinter print) {
             return runHuaweiBlockTest(std::move(services), std::move(print));
         },
         {QStringLiteral("no network"), QStringLiteral("no saved router sign-in for this network"),
          QStringLiteral("no saved router sign-in for this network"), QStringLiteral("not a Huawei router")}},
        {"--router-read",
         [](RouterModeServices services, Clock&, LinePrinter print) {
             // The tag only completes the call; each stop comes before any page is read.
             return runRouterReadCommand({QStringLiteral("statusPage")}, std::move(services), std::move(print));
         },
         {QStringLiteral("no network"), QStringLiteral("no saved router sign-in for this network"),
          QStringLiteral("no saved router sign-in for this network"), QStringLiteral("not a ZTE router")}},
        {"--router-block-test",
         [](RouterModeServices services, Clock& clock, LinePrinter print) {
             // The one mode here that takes the clock itself; the other wrappers ignore theirs so
             // that all fit ModeRun.
             return runRouterBlockTest(std::move(services), clock, std::move(print));
         },
         {QStringLiteral("no network"), QStringLiteral("no saved router sign-in for this network"),
          QStringLiteral("no saved router sign-in for this network"), QStringLiteral("not a ZTE router")}},
        {"--router-name-test",
         [](RouterModeServices services, Clock&, LinePrinter print) {
             // This mode tells a missing router MAC from a missing sign-in, where the other four
             // print the same line for both.
             return runRouterNameTest(std::move(services), std::move(print));
         },
         {QStringLiteral("no network"), QStringLiteral("router MAC not found"),
          QStringLiteral("couldn't read the saved router sign-in (keyring)"), QStringLiteral("not a ZTE router")}},
    };
    const struct {
        const char* name;
        std::optional<LocalNetwork> network;
        // The stop without a router MAC gives five tables alike, so reading the ARP table again
        // finds no router either.
        QList<QList<ARPEntry>> arpReads;
        bool signInSaved;
    } stops[] = {
        {"no network", std::nullopt, {}, true},
        {"no router MAC", homeNetwork(), QList<QList<ARPEntry>>(5, strangers), true},
        {"no saved sign-in", homeNetwork(), {{gatewayRow}}, false},
        {"a router of no known family", homeNetwork(), {{gatewayRow}}, true},
    };

    for (const auto& mode : modes) {
        // The bound must follow the number of stops, and each mode needs a line for each of them.
        for (qsizetype stop = 0; stop < 4; ++stop) {
            SCOPED_TRACE(std::string(mode.name) + ", " + stops[stop].name);
            scriptGateway(stops[stop].network, stops[stop].arpReads);
            // The sign-ins belong to the fixture and would otherwise stay from the run before,
            // hiding the stop without one.
            signIns.signIns.clear();
            if (stops[stop].signInSaved)
                signIns.signIns.insert(routerMAC, RouterSignIn{user, password});
            // Clock and server are new for each run, so the requests counted below are that run's
            // alone.
            ManualClock clock;
            FakeHttpServer router;
            // Any request gets a page that matches no known router family, which is what brings
            // the last stop about.
            router.setFallback([](const HttpRequest&) { return HttpResponse::text("<html><title>Gateway</title></html>"); });
            QStringList lines;

            // The mode runs to its end here, while the clock, server and lines it refers to still
            // exist.
            runTask(mode.run(services(std::make_unique<LoopbackRouterDetector>(QList<const FakeHttpServer*>{&router}, clock)),
                             clock, [&lines](const QStringList& items) { lines.append(items.join(u' ')); }));

            // Compares the whole output, so a second line fails as well as a wrong one.
            EXPECT_EQ(lines, QStringList{mode.stopLines[stop]});
            // Detection's probe at most: nothing is signed in to.
            EXPECT_LE(router.requests().size(), 1);
            // The start page is the only one detection may ask for; a sign-in or a read of another
            // page would show as a different target.
            for (const HttpRequest& request : router.requests())
                EXPECT_EQ(request.target, QByteArray("/"));
        }
    }
}

}  // namespace
}  // namespace velmora::test
