// Every family that blocks, over real detection and its own driver, against its fake router on
// 127.0.0.1 that makes each change and then answers with an error page (where the family judges
// the change's answer) or fails the read that follows the change (where it does not).
#include "diagnostics/appblocktest.h"
#include "support/fakeasusrouter.h"
#include "support/fakefritzboxrouter.h"
#include "support/fakehuaweigateway.h"
#include "support/fakemikrotikrouter.h"
#include "support/fakenetgearrouter.h"
#include "support/fakexiaomirouter.h"
#include "support/fakeztegateway.h"
#include "support/routermonitortest.h"

#include <gtest/gtest.h>

#include <QMap>

#include <algorithm>
#include <functional>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using RequestTest = std::function<bool(const HttpRequest&)>;

// A web server's error page, long enough not to pass for a family's short answers.
HttpResponse errorPage() {
    const QByteArray filler(240, '.');
    return HttpResponse::text(
        "<html><head><title>500 Internal Server Error</title></head><body>"
        "<h1>Internal Server Error</h1><p>" +
            filler + "</p></body></html>",
        500);
}

// The first request that `read` takes after one that `change` takes.
RequestTest firstAfter(RequestTest change, RequestTest read) {
    const auto changed = std::make_shared<bool>(false);
    return [=](const HttpRequest& request) {
        if (change(request)) {
            *changed = true;
            return false;
        }
        return *changed && read(request);
    };
}

// One family's router as the test plays it.
struct PlayedRouter {
    QList<const FakeHttpServer*> servers;
    RouterSignIn signIn;
    // Makes the next change, then answers it, or the read after it, with `reply`.
    std::function<void(const HttpResponse& reply)> answerNextChange;
    // Whether the router blocks the phone now.
    std::function<bool()> blocksPhone;
    // Who the router blocks, and how, as text: a run that leaves the router as it was leaves it.
    std::function<QString()> blockState = nullptr;
};

// Sorted and joined: a set's text that does not hang on its order.
QString listed(QStringList items) {
    items.sort();
    return items.join(u',');
}

class ChangesAnsweredWithErrorsTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        clock.passSleeps();
    }

    void TearDown() override {
        monitor.reset();
        TempHomeTest::TearDown();
    }

    NetworkMonitor& monitorOf(const PlayedRouter& router) {
        monitor = std::make_unique<NetworkMonitor>(loopbackHomeServices(
            clock, router.servers, signIns, router.signIn, ARPEntry{phoneIP, phoneMAC, true}));
        runTask(monitor->scan());
        return *monitor;
    }

    bool storedUntil(const QDateTime& until) const {
        const std::optional<QMap<QString, BlockEntry>> blocks = loadHistory(homeGatewayMAC).blocks;
        return blocks && blocks->contains(phoneMAC) && blocks->value(phoneMAC).until == until;
    }

    struct Family {
        const char* name;
        std::function<PlayedRouter()> play;
    };

    // Each family that blocks, played by its fake with the phone attached.
    QList<Family> families() {
        return {
            {"ASUS",
             [this] {
                 asus = std::make_unique<FakeASUSRouter>();
                 asus->clients.insert(
                     phoneMAC, FakeASUSRouter::clientEntry(upperMAC, phoneIP, jsonText("phone")));
                 asus->nvram = {{"MULTIFILTER_ALL", "1"},
                                {"MULTIFILTER_ENABLE", ""},
                                {"MULTIFILTER_MAC", ""},
                                {"MULTIFILTER_DEVICENAME", ""}};
                 // The apply's answer is not judged: the read after it fails.
                 return PlayedRouter{
                     {asus.get()},
                     {asus->user, asus->password},
                     [this](const HttpResponse& reply) {
                         asus->replyAfterHandling(
                             firstAfter(
                                 [](const HttpRequest& r) { return r.path == "/applyapp.cgi"; },
                                 [](const HttpRequest& r) { return r.path == "/appGet.cgi"; }),
                             reply);
                     },
                     [this] {
                         return asus->nvram.value("MULTIFILTER_MAC").contains(upperMAC) &&
                                asus->nvram.value("MULTIFILTER_ENABLE").contains(u'2');
                     },
                     [this] {
                         return asus->nvram.value("MULTIFILTER_MAC") + u'/' +
                                asus->nvram.value("MULTIFILTER_ENABLE");
                     }};
             }},
            {"FRITZ!Box",
             [this] {
                 fritz = std::make_unique<FakeFritzBoxRouter>(jsonText("fritz1234"), password);
                 fritz->hosts = {{upperMAC, phoneIP, jsonText("phone"), jsonText("802.11"), true}};
                 return PlayedRouter{
                     fritz->servers(),
                     {jsonText("fritz1234"), password},
                     [this](const HttpResponse& reply) {
                         fritz->tr064.replyAfterHandling(
                             [](const HttpRequest& r) {
                                 return r.header("soapaction").contains("#DisallowWANAccessByIP");
                             },
                             reply);
                     },
                     [this] { return fritz->disallowed.contains(phoneIP); },
                     [this] { return listed(fritz->disallowed.values()); }};
             }},
            {"Huawei",
             [this] {
                 huawei = std::make_unique<FakeHuaweiGateway>();
                 huawei->devices = {{upperMAC, phoneIP}};
                 huawei->filterEnabled = true;
                 // The answer to a change is not judged: the reading of the filter after it fails.
                 return PlayedRouter{
                     {&huawei->server()},
                     {huawei->user, huawei->password},
                     [this](const HttpResponse& reply) {
                         huawei->server().replyAfterHandling(
                             firstAfter(
                                 [](const HttpRequest& r) {
                                     return r.path.startsWith("/html/bbsp/ipincoming/") &&
                                            r.path.endsWith(".cgi");
                                 },
                                 [](const HttpRequest& r) {
                                     return r.path == FakeHuaweiGateway::filterPagePath;
                                 }),
                             reply);
                     },
                     [this] {
                         return huawei->filterEnabled &&
                                std::any_of(huawei->rules.cbegin(), huawei->rules.cend(),
                                            [&](const FakeHuaweiGateway::Rule& rule) {
                                                return rule.sourceStart == phoneIP;
                                            });
                     },
                     [this] {
                         QStringList rules;
                         for (const FakeHuaweiGateway::Rule& rule : huawei->rules)
                             rules.append(rule.sourceStart);
                         return listed(rules);
                     }};
             }},
            {"MikroTik",
             [this] {
                 mikrotik = std::make_unique<FakeMikroTikRouter>();
                 mikrotik->setSignIn(jsonText("admin"), password);
                 mikrotik->leases = {
                     FakeMikroTikRouter::lease(upperMAC, phoneIP, jsonText("phone"))};
                 return PlayedRouter{
                     {mikrotik.get()},
                     {jsonText("admin"), password},
                     [this](const HttpResponse& reply) {
                         mikrotik->replyAfterHandling(
                             [](const HttpRequest& r) {
                                 return r.method != "GET" &&
                                        r.path.startsWith("/rest/ip/firewall/filter");
                             },
                             reply);
                     },
                     [this] {
                         return std::any_of(
                             mikrotik->filterRules.cbegin(), mikrotik->filterRules.cend(),
                             [&](const QJsonValue& rule) {
                                 return rule.toObject().value("src-mac-address").toString() ==
                                        upperMAC;
                             });
                     },
                     [this] {
                         QStringList rules;
                         for (const QJsonValue& rule : mikrotik->filterRules)
                             rules.append(rule.toObject().value("src-mac-address").toString());
                         return listed(rules);
                     }};
             }},
            {"Netgear",
             [this] {
                 netgear = std::make_unique<FakeNetgearRouter>(jsonText("admin"), password);
                 netgear->devices = {{upperMAC, phoneIP, jsonText("phone"), jsonText("5GHz")}};
                 return PlayedRouter{
                     netgear->servers(),
                     {jsonText("admin"), password},
                     [this](const HttpResponse& reply) {
                         netgear->port5000.replyAfterHandling(
                             [](const HttpRequest& r) {
                                 return r.header("soapaction").endsWith("#SetBlockDeviceByMAC");
                             },
                             reply);
                     },
                     [this] {
                         return netgear->blockingEnabled && netgear->blocked.contains(upperMAC);
                     },
                     [this] { return listed(netgear->blocked.values()); }};
             }},
            {"Xiaomi",
             [this] {
                 xiaomi = std::make_unique<FakeXiaomiRouter>(FakeHttpServer::Scheme::http, clock);
                 xiaomi->devices = {
                     FakeXiaomiRouter::deviceEntry(upperMAC, phoneIP, jsonText("phone"), "1")};
                 return PlayedRouter{
                     {xiaomi.get()},
                     {xiaomi->user, xiaomi->password},
                     [this](const HttpResponse& reply) {
                         xiaomi->replyAfterHandling(
                             [](const HttpRequest& r) {
                                 return r.path.endsWith("/set_mac_filter");
                             },
                             reply);
                     },
                     [this] {
                         return xiaomi->devices.first()["authority"].toObject()["wan"].toInt() == 0;
                     },
                     [this] {
                         QStringList barred;
                         for (const QJsonObject& device : xiaomi->devices)
                             if (device["authority"].toObject()["wan"].toInt() == 0)
                                 barred.append(device["mac"].toString());
                         return listed(barred);
                     }};
             }},
            {"ZTE",
             [this] {
                 zte = std::make_unique<FakeZTEGateway>();
                 return PlayedRouter{
                     {&zte->server()},
                     {zte->user, zte->password},
                     [this](const HttpResponse& reply) {
                         zte->server().replyAfterHandling(
                             [](const HttpRequest& r) {
                                 return FakeZTEGateway::isRuleChange(r, QStringLiteral("Apply")) ||
                                        FakeZTEGateway::isRuleChange(r, QStringLiteral("Delete"));
                             },
                             reply);
                     },
                     [this] {
                         return std::any_of(zte->rules.cbegin(), zte->rules.cend(),
                                            [&](const FakeZTEGateway::Rule& rule) {
                                                return rule.src.compare(phoneMAC,
                                                                        Qt::CaseInsensitive) == 0;
                                            });
                     },
                     [this] {
                         QStringList rules;
                         for (const FakeZTEGateway::Rule& rule : zte->rules)
                             rules.append(rule.src);
                         return listed(rules);
                     }};
             }},
        };
    }

    const QString phoneMAC = jsonText("aa:00:00:00:00:20");
    const QString upperMAC = phoneMAC.toUpper();
    const QString phoneIP = jsonText("192.168.1.20");
    const QString password = jsonText("pa$$word");
    ManualClock clock;
    MemorySignInStore signIns;
    std::unique_ptr<FakeASUSRouter> asus;
    std::unique_ptr<FakeFritzBoxRouter> fritz;
    std::unique_ptr<FakeHuaweiGateway> huawei;
    std::unique_ptr<FakeMikroTikRouter> mikrotik;
    std::unique_ptr<FakeNetgearRouter> netgear;
    std::unique_ptr<FakeXiaomiRouter> xiaomi;
    std::unique_ptr<FakeZTEGateway> zte;
    std::unique_ptr<NetworkMonitor> monitor;
};

// The router made the block and answered with an error page, or without the success its family
// wants: the block keeps its record and its end, and is lifted at that end. A failed unblock
// keeps the record, one that went through drops it, and at the end the expiry finds nothing left
// to lift.
TEST_F(ChangesAnsweredWithErrorsTest, EveryFamilyKeepsTheRecordOfABlockItMadeAndLiftsItOnTime) {
    const HttpResponse replies[] = {errorPage(), HttpResponse::text("")};
    for (const Family& family : families()) {
        for (const HttpResponse& reply : replies) {
            SCOPED_TRACE(std::string(family.name) + ", status " + std::to_string(reply.status));
            QFile::remove(historyFileURL(homeGatewayMAC));
            const PlayedRouter router = family.play();
            NetworkMonitor& m = monitorOf(router);
            const QDateTime until = clock.now().addSecs(3600);

            router.answerNextChange(reply);
            runTask(m.blockDevice(deviceWithMAC(phoneMAC), until));
            // The list read after it shows the block: the error answer is the log's alone.
            EXPECT_EQ(m.blockError(), std::nullopt);
            EXPECT_TRUE(router.blocksPhone());
            EXPECT_TRUE(m.blockedMACs().contains(phoneMAC));
            EXPECT_EQ(m.blockedUntil(phoneMAC), until);
            EXPECT_TRUE(storedUntil(until));

            router.answerNextChange(reply);
            runTask(m.unblockDevice(phoneMAC));
            EXPECT_FALSE(router.blocksPhone());
            EXPECT_FALSE(m.blockedMACs().contains(phoneMAC));
            EXPECT_EQ(storedUntil(until), m.blockError().has_value());

            clock.advance(3601s);
            runTask(m.expireBlocks());
            EXPECT_EQ(m.blockError(), std::nullopt);
            EXPECT_FALSE(router.blocksPhone());
            EXPECT_EQ(m.blockedUntil(phoneMAC), std::nullopt);
            EXPECT_FALSE(storedUntil(until));
            monitor.reset();
        }
    }
    EXPECT_EQ(huawei->protocolFaults(), QStringList{});
    EXPECT_EQ(zte->protocolErrors(), QStringList{});
    EXPECT_EQ(fritz->complaints, QStringList{});
    EXPECT_EQ(netgear->complaints, QStringList{});
}

// A change the router acknowledges and does not make: its list never shows the block, but the
// router took the request, so the block keeps its record until its end, when the expiry finds
// nothing to lift.
TEST_F(ChangesAnsweredWithErrorsTest, ABlockAcknowledgedButNotShownKeepsItsRecordUntilItsEnd) {
    const QMap<QString, std::function<void()>> ignoringChanges = {
        {QStringLiteral("ASUS"), [this] { asus->ignoresApply = true; }},
        {QStringLiteral("Huawei"), [this] { huawei->ignoreChanges = true; }},
        {QStringLiteral("MikroTik"), [this] { mikrotik->keepsNewRules = false; }},
        {QStringLiteral("Xiaomi"), [this] { xiaomi->changesIgnored = true; }},
        {QStringLiteral("ZTE"), [this] { zte->ignoresRuleChanges = true; }},
    };
    for (const Family& family : families()) {
        const auto ignoreChanges = ignoringChanges.constFind(QLatin1String(family.name));
        if (ignoreChanges == ignoringChanges.cend())
            continue;
        SCOPED_TRACE(family.name);
        QFile::remove(historyFileURL(homeGatewayMAC));
        const PlayedRouter router = family.play();
        NetworkMonitor& m = monitorOf(router);
        (*ignoreChanges)();
        const QDateTime until = clock.now().addSecs(3600);

        runTask(m.blockDevice(deviceWithMAC(phoneMAC), until));
        EXPECT_TRUE(m.blockError());
        EXPECT_FALSE(router.blocksPhone());
        EXPECT_TRUE(storedUntil(until));

        clock.advance(3601s);
        runTask(m.expireBlocks());
        EXPECT_EQ(m.blockError(), std::nullopt);
        EXPECT_FALSE(storedUntil(until));
        monitor.reset();
    }
}

// A list that lags a read behind its changes: the driver's own check misses the new rule, which
// stands all the same, so the block keeps its record, and the list read after it shows the rule:
// the driver's sentence goes to the router log only. The unblock's list still shows the lifted
// rule, so the record stays until an expiry pass finds nothing left to lift.
TEST_F(ChangesAnsweredWithErrorsTest, AMikroTikListLaggingAReadBehindKeepsTheRecordUntilTheEnd) {
    FakeMikroTikRouter router;
    router.leases = {FakeMikroTikRouter::lease(phoneMAC.toUpper(), phoneIP, jsonText("phone"))};
    router.listLagsOneRead = true;
    NetworkMonitor& m =
        monitorOf(PlayedRouter{{&router}, {jsonText("admin"), jsonText("secret")}, {}, {}});
    const QDateTime until = clock.now().addSecs(3600);

    runTask(m.blockDevice(deviceWithMAC(phoneMAC), until));
    EXPECT_EQ(m.blockError(), std::nullopt);
    EXPECT_TRUE(fileText(routerLogPath())
                    .contains(QStringLiteral(
                        "BLOCK ERROR: The MikroTik accepted the rule but it didn't appear.")));
    EXPECT_EQ(router.filterRules.size(), 1);
    EXPECT_TRUE(storedUntil(until));

    runTask(m.unblockDevice(phoneMAC));
    EXPECT_EQ(m.blockError(), QStringLiteral("The router still lists a block for this device."));
    EXPECT_TRUE(router.filterRules.isEmpty());
    EXPECT_TRUE(storedUntil(until));

    clock.advance(3601s);
    runTask(m.expireBlocks());
    EXPECT_EQ(m.blockError(), std::nullopt);
    EXPECT_FALSE(storedUntil(until));
    const QList<HttpRequest>& requests = router.requests();
    EXPECT_EQ(std::count_if(requests.cbegin(), requests.cend(),
                            [](const HttpRequest& r) { return r.method == "PUT"; }),
              1);
}

// "--app-block-test" against each family, healthy and with its block answered with an error
// page after the router made it: each line says what the router did, no "OK" stands beside an
// error sentence, and the router is left as it was. A family that blocks by address cannot block
// the dummy, which has none; one whose list shows only attached devices is judged by its answer.
TEST_F(ChangesAnsweredWithErrorsTest, TheAppBlockTestLeavesEveryFamilyAsItWas) {
    const QString ok = QStringLiteral("block: OK ");
    const QString unblocked = QStringLiteral("unblock: OK ");
    const QString fritzNoAddress = QStringLiteral(
        "The FRITZ!Box doesn't show an address for this device right now, so it can't be "
        "changed.");
    const QString huaweiNoAddress = QStringLiteral(
        "block: FAILED The router doesn't show an IP address for this device right now, so it "
        "can't be blocked.");
    const QMap<QString, QPair<QStringList, QStringList>> expected = {
        {QStringLiteral("ASUS"), {{ok, unblocked}, {ok, unblocked}}},
        {QStringLiteral("FRITZ!Box"),
         {{QStringLiteral("block: FAILED ") + fritzNoAddress,
           QStringLiteral("unblock: FAILED ") + fritzNoAddress},
          {QStringLiteral("block: FAILED ") + fritzNoAddress,
           QStringLiteral("unblock: FAILED ") + fritzNoAddress}}},
        {QStringLiteral("Huawei"), {{huaweiNoAddress, unblocked}, {huaweiNoAddress, unblocked}}},
        {QStringLiteral("MikroTik"), {{ok, unblocked}, {ok, unblocked}}},
        {QStringLiteral("Netgear"),
         {{ok, unblocked},
          {QStringLiteral("block: FAILED The Netgear router refused the change (code 500)."),
           unblocked}}},
        {QStringLiteral("Xiaomi"), {{ok, unblocked}, {ok, unblocked}}},
        {QStringLiteral("ZTE"), {{ok, unblocked}, {ok, unblocked}}},
    };
    for (const Family& family : families()) {
        for (const bool answeredWithError : {false, true}) {
            SCOPED_TRACE(std::string(family.name) + (answeredWithError ? ", error page" : ""));
            QFile::remove(historyFileURL(homeGatewayMAC));
            const PlayedRouter router = family.play();
            MonitorServices services =
                loopbackHomeServices(clock, router.servers, signIns, router.signIn);
            const QString before = router.blockState();
            if (answeredWithError)
                router.answerNextChange(errorPage());
            QStringList printed;
            runTask(runAppBlockTest(std::move(services), [&](const QStringList& items) {
                printed.append(items.join(u' '));
            }));
            const auto lines = expected.constFind(QLatin1String(family.name));
            ASSERT_NE(lines, expected.cend()) << printed.join(u'\n').toStdString();
            EXPECT_EQ(printed.mid(1), answeredWithError ? lines->second : lines->first);
            EXPECT_EQ(router.blockState(), before);
        }
    }
}

}  // namespace
}  // namespace velmora::test
