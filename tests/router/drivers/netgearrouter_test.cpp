/*
 * Drives the Netgear driver against a fake router that listens on ports 5000 and 80, and checks
 * the SOAP text, the parsers and whole conversations. The parser tests are pure: reply text in,
 * lists of clients or MACs out. The fixture tests sign in first, then compare what the driver
 * returned with both the fake's state and its ordered record of calls, so an added, dropped or
 * reordered call fails a test. Changes to blocks run between ConfigurationStarted and
 * ConfigurationFinished, and the tests check that this bracket is closed even when a change is
 * refused.
 */
#include "router/drivers/netgearrouter.h"
#include "router/routerdetection.h"
#include "support/drivertest.h"
#include "support/fakenetgearrouter.h"
#include "support/manualclock.h"
#include "support/routerfailure.h"
#include "support/runtimetext.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Short for the tables below.

// The transport's own wording of an unreachable router left out, for comparing.
std::optional<RouterError> withoutTransportText(std::optional<RouterError> error) {
    // Only this kind is rebuilt, with an empty text that equals the
    // RouterError::unreachable(QString()) in the expected values. The other kinds pass through
    // unchanged, so their messages are still compared word for word.
    if (error && error->kind() == RouterError::Kind::unreachable)
        return RouterError::unreachable(QString());
    return error;
}

TEST(NetgearEnvelope, IsOneLineCarryingTheSessionIDAndEscapedArguments) {
    const QString start = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?><SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Header>"
        "<SessionID>5B31C0F2E4D97B6C08E1</SessionID></SOAP-ENV:Header><SOAP-ENV:Body>");
    // The password already holds something that looks like an entity. Its ampersand must be
    // escaped all the same, giving a&amp;lt;b, or the router would decode it to a different
    // password. The apostrophe stays as it is, while the double quote and the closing angle
    // bracket are escaped.
    const SOAPArguments arguments{{jsonText("Username"), jsonText("admin")},
                                  {jsonText("Password"), jsonText("a&lt;b>\"c'")}};
    EXPECT_EQ(
        NetgearRouter::soapEnvelope(jsonText("DeviceConfig"), jsonText("SOAPLogin"), arguments),
        start +
            "<M1:SOAPLogin xmlns:M1=\"urn:NETGEAR-ROUTER:service:DeviceConfig:1\">"
            "<Username>admin</Username><Password>a&amp;lt;b&gt;&quot;c'</Password>"
            "</M1:SOAPLogin></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    // An action without arguments still gets an opening and a closing tag with nothing between
    // them, and the header with the session ID stays the same.
    EXPECT_EQ(NetgearRouter::soapEnvelope(jsonText("DeviceInfo"), jsonText("GetAttachDevice2"), {}),
              start +
                  "<M1:GetAttachDevice2 xmlns:M1=\"urn:NETGEAR-ROUTER:service:DeviceInfo:1\">"
                  "</M1:GetAttachDevice2></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

TEST(NetgearLists, LinkNames) {
    // Letter case doesn't matter, as ETHERNET shows. A type that names both bands counts as 5GHz,
    // so that test has to win over the one for 2.4GHz. A type that fits nothing is shown as the
    // router wrote it, and an empty one counts as wired.
    const std::pair<const char*, const char*> cases[] = {
        {"wired", "LAN"},
        {"ETHERNET", "LAN"},
        {"2.4GHz", "Wi-Fi 2.4GHz"},
        {"5GHz", "Wi-Fi 5GHz"},
        {"2.4G and 5G", "Wi-Fi 5GHz"},
        {"Guest Wireless", "Guest Wireless"},
        {"", "LAN"},
    };
    for (const auto& [type, link] : cases)
        EXPECT_EQ(NetgearRouter::linkName(jsonText(type)), link) << type;
}

TEST(NetgearLists, NewFormatDevices) {
    // Five devices, each with its own twist: an escaped apostrophe in the name, an empty address
    // with a placeholder name, a MAC without colons and no address at all, a MAC that is too
    // short, and no MAC. The last two can't be identified, so they must vanish from both lists.
    const QString body = jsonText(
        "<ResponseCode>000</ResponseCode><NewAttachDevice>"
        "<Device><IP>192.168.1.2</IP><Name>Anna&apos;s phone</Name><MAC>AA:BB:CC:00:00:01</MAC>"
        "<ConnectionType>5GHz</ConnectionType><AllowOrBlock>Block</AllowOrBlock></Device>"
        "<Device><IP></IP><Name>--</Name><MAC>AA:BB:CC:00:00:02</MAC>"
        "<AllowOrBlock>block</AllowOrBlock></Device>"
        "<Device><Name>&lt;unknown&gt;</Name><MAC>aabbcc000003</MAC>"
        "<ConnectionType>wired</ConnectionType><AllowOrBlock>Allow</AllowOrBlock></Device>"
        "<Device><IP>192.168.1.9</IP><Name>bad</Name><MAC>AA:BB</MAC>"
        "<AllowOrBlock>Block</AllowOrBlock></Device>"
        "<Device><IP>192.168.1.10</IP><Name></Name></Device>"
        "</NewAttachDevice>");
    // An empty IP element is expected as an empty address, but a missing one as no address. Both
    // placeholder names, the two dashes and the bracketed "unknown", turn into no name. The MACs
    // come out in lower case with colons, whichever way the router wrote them.
    EXPECT_EQ(NetgearRouter::parseAttachedDevices(body),
              (QList<RouterClient>{
                  routerClient("aa:bb:cc:00:00:01", "192.168.1.2", "Anna's phone", "Wi-Fi 5GHz"),
                  routerClient("aa:bb:cc:00:00:02", QString(), std::nullopt, "LAN"),
                  routerClient("aa:bb:cc:00:00:03", std::nullopt, std::nullopt, "LAN")}));
    // The word is matched without regard to case, so Block and block both count. The device with
    // the short MAC is left out although it is marked Block, since no valid MAC could stand for
    // it.
    EXPECT_EQ(NetgearRouter::blockedDevices(body),
              (QSet<QString>{"aa:bb:cc:00:00:01", "aa:bb:cc:00:00:02"}));
}

TEST(NetgearLists, OldFormatRecords) {
    // Records are parted by @ and their fields by semicolons: number, address, name, MAC and link
    // type. What stands before the first @ is a count and no record. In the first text the second
    // record has an empty address and no fifth field, so it yields no address and falls back to
    // LAN. The text without any @ yields nothing, although what it holds looks like a complete
    // record.
    struct Case {
        const char* text;
        QList<RouterClient> clients;
    } cases[] = {
        {"2@1;192.168.1.2;phone;AA:BB:CC:00:00:01;wireless 2.4G@2;;<unknown>;AA:BB:CC:00:00:02",
         {routerClient("aa:bb:cc:00:00:01", "192.168.1.2", "phone", "Wi-Fi 2.4GHz"),
          routerClient("aa:bb:cc:00:00:02", std::nullopt, std::nullopt, "LAN")}},
        // "--" is a name in this format; short records and bad MACs are passed over.
        {"3@1;192.168.1.3;--;AA:BB:CC:00:00:03;wired@2;192.168.1.4;x@3;192.168.1.5;y;nope;wired@",
         {routerClient("aa:bb:cc:00:00:03", "192.168.1.3", "--", "LAN")}},
        {"1;192.168.1.2;phone;AA:BB:CC:00:00:01", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetgearRouter::parseAttachDeviceList(jsonText(c.text)), c.clients) << c.text;
}

// Gives each test a fake router with two attached devices and a driver that shares the test's
// clock. Tests change the fake's public fields between calls to stage the router's behaviour, then
// read back its state and its recorded calls.
class NetgearRouterTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // The fake holds its MACs in upper case, while the driver reports them in lower case.
        // Tests therefore use upper case when they touch the fake's lists and lower case when they
        // talk to the driver.
        router.devices = {
            {jsonText("AA:BB:CC:00:00:01"), jsonText("192.168.1.2"), jsonText("phone"),
             jsonText("5GHz")},
            {jsonText("AA:BB:CC:00:00:02"), jsonText("192.168.1.3"), jsonText("desk"),
             jsonText("wired")},
        };
    }

    // The driver gets a client for the port it starts on and a factory that can reach both of the
    // fake's servers. It needs the factory for moving to port 80 during sign-in.
    std::unique_ptr<NetgearRouter> driver() {
        return std::make_unique<NetgearRouter>(router.client(), routerHTTPFactory(router.servers()),
                                               clock);
    }

    // Clears the recorded calls after the login, so the call lists expected by the tests begin
    // with the first call the test itself causes.
    std::unique_ptr<NetgearRouter> signedIn() {
        auto made = driver();
        runTask(made->signIn(user, password));
        router.calls.clear();
        return made;
    }

    // Meant for the end of a conversation: the fake must have noted no complaint, and no
    // configuration transaction may be left open. The complaints are printed on failure, which
    // tells which rule was broken.
    void expectProtocolKept() const {
        EXPECT_TRUE(router.complaints.isEmpty()) << router.complaints.join(u'\n').toStdString();
        EXPECT_FALSE(router.transactionOpen());
    }

    // The calls as the fake notes them, as one text that reads well when a test fails.
    static std::string callsOn(int port, const QStringList& actions) {
        QStringList calls;
        for (const QString& action : actions)
            calls.append(QStringLiteral("%1 %2").arg(port).arg(action));
        return calls.join(QStringLiteral(", ")).toStdString();
    }

    // The default of -1 makes mid() return all calls. A positive count keeps just the first ones,
    // for tests that don't care what follows.
    std::string callsSeen(qsizetype count = -1) const {
        return router.calls.mid(0, count).join(QStringLiteral(", ")).toStdString();
    }

    ManualClock clock;
    // The two credentials must stay declared before the fake, which is built from them; members
    // are initialised in the order of their declaration. The password has spaces, dollar signs, an
    // ampersand and an angle bracket, so a fault in escaping would make the sign-in fail.
    const QString user = jsonText("admin");
    const QString password = jsonText("pa$$ word&<");
    FakeNetgearRouter router{user, password};
    const QString phone = jsonText("aa:bb:cc:00:00:01");
};

TEST_F(NetgearRouterTest, DetectedThenSignsInReadsBlocksAndSignsOut) {
    RouterDetection detection = runTask(
        detectRouter(QStringLiteral("127.0.0.1"), routerHTTPFactory(router.servers()), clock));
    ASSERT_EQ(detection.family, RouterFamily::netgear);
    // The detection keeps owning the driver. This pointer is good only as long as the detection
    // object lives, here until the end of the test.
    auto* netgear = dynamic_cast<NetgearRouter*>(detection.driver.get());
    ASSERT_TRUE(netgear);
    EXPECT_EQ(netgear->brand(), "Netgear");

    runTask(netgear->signIn(user, password));
    const RouterSnapshot reading = runTask(netgear->snapshot());
    EXPECT_EQ(reading.takenAt, clock.now());
    EXPECT_EQ(reading.clients,
              (QList<RouterClient>{
                  routerClient("aa:bb:cc:00:00:01", "192.168.1.2", "phone", "Wi-Fi 5GHz"),
                  routerClient("aa:bb:cc:00:00:02", "192.168.1.3", "desk", "LAN")}));
    EXPECT_TRUE(reading.links.isEmpty());
    // An empty set, not a missing value: blocking is switched off on the router, so it is known
    // that nobody is blocked.
    EXPECT_EQ(reading.blocked, QSet<QString>());

    // Blocking is still off at this point, so the driver has to switch it on as well as mark the
    // device. Unblocking afterwards must leave the switch on, as it governs the other devices'
    // blocks too.
    runTask(netgear->block(phone, jsonText("Phone")));
    EXPECT_TRUE(router.blockingEnabled);
    EXPECT_EQ(runTask(netgear->blockedMACs()), QSet<QString>{phone});
    runTask(netgear->unblock(phone));
    EXPECT_TRUE(runTask(netgear->blockedMACs()).isEmpty());
    EXPECT_TRUE(router.blockingEnabled);
    runTask(netgear->signOut());

    // While blocking is off, the snapshot stops at the enable status. block() asks for the status
    // inside the transaction and, finding it off, sends SetBlockDeviceEnable before
    // SetBlockDeviceByMAC. Each later blockedMACs() takes two calls, the status and then the
    // device list, and unblock() takes three, without asking for the status.
    EXPECT_EQ(callsSeen(),
              callsOn(5000, {"SOAPLogin", "GetAttachDevice2", "GetBlockDeviceEnableStatus",
                             "ConfigurationStarted", "GetBlockDeviceEnableStatus",
                             "SetBlockDeviceEnable", "SetBlockDeviceByMAC", "ConfigurationFinished",
                             "GetBlockDeviceEnableStatus", "GetAttachDevice2",
                             "ConfigurationStarted", "SetBlockDeviceByMAC", "ConfigurationFinished",
                             "GetBlockDeviceEnableStatus", "GetAttachDevice2", "SOAPLogout"}));
    expectProtocolKept();
    expectKeptSecret({password, router.lastSession()});
}

TEST_F(NetgearRouterTest, AfterFallingBackToPort80EveryCallGoesThere) {
    // Must be set before the sign-in, since that is where the port is chosen.
    router.port5000Closed = true;
    auto netgear = driver();
    runTask(netgear->signIn(user, password));
    EXPECT_EQ(netgear->http().port(), 80);
    runTask(netgear->snapshot());
    runTask(netgear->block(phone, QString()));
    runTask(netgear->signOut());
    EXPECT_TRUE(router.port5000.requests().isEmpty());
    // The loop alone would also pass with no calls recorded. The check after it makes sure that a
    // whole transaction did run on port 80.
    for (const QString& call : router.calls)
        EXPECT_TRUE(call.startsWith(u"80 ")) << call.toStdString();
    EXPECT_TRUE(router.calls.contains("80 ConfigurationFinished"));
    expectProtocolKept();
}

TEST_F(NetgearRouterTest, ASilentPort5000IsGivenUpAfterItsTimeOut) {
    // The connection is accepted but no answer comes, unlike the closed port above. The driver
    // must treat its own time-out as a reason to try port 80.
    router.port5000.route("POST", "/soap/server_sa/",
                          [](const HttpRequest&) { return HttpResponse::hang(); });
    auto netgear = driver();
    runTask(netgear->signIn(user, password));
    EXPECT_EQ(netgear->http().port(), 80);
}

TEST_F(NetgearRouterTest, SignInOutcomes) {
    // Builds a handler whose reply has an HTTP status but no response code in its body. The driver
    // then judges by the HTTP status: 401 counts as a wrong password, and 501 or 200 as a refusal
    // that shows up as the code in the message. The status is captured by value because the
    // handler runs after noCode has returned.
    const auto noCode = [](int status) {
        return [status](const HttpRequest&) { return HttpResponse::xml("<html/>", status); };
    };
    // An empty calls list means the calls aren't compared. Requests answered by a replaced route
    // don't appear in the fake's record, which is why the 501 case expects just the login on port
    // 80.
    struct Case {
        const char* what;
        std::function<void(FakeNetgearRouter&)> script;
        bool rightPassword;
        std::optional<RouterError> error;
        QStringList calls;
    } cases[] = {
        {"older firmware signs in through Authenticate",
         [](FakeNetgearRouter& r) { r.knowsSOAPLogin = false; },
         true,
         std::nullopt,
         {"5000 SOAPLogin", "5000 Authenticate"}},
        {"wrong password ends it at once",
         [](FakeNetgearRouter&) {},
         false,
         RouterError::wrongPassword(),
         {"5000 SOAPLogin", "5000 Authenticate"}},
        {"refused on both ports",
         [](FakeNetgearRouter& r) {
             // With both actions unknown the fake answers 501 to each. That isn't a verdict on the
             // password, so the driver repeats both logins on port 80 before it gives up. A wrong
             // password, by contrast, ends the attempt on port 5000.
             r.knowsSOAPLogin = false;
             r.knowsAuthenticate = false;
         },
         true,
         RouterError::unexpected("The Netgear router refused the sign-in (code 501)."),
         {"5000 SOAPLogin", "5000 Authenticate", "80 SOAPLogin", "80 Authenticate"}},
        {"port 5000 answers 501 to both login actions, port 80 signs in",
         [&](FakeNetgearRouter& r) { r.port5000.route("POST", "/soap/server_sa/", noCode(501)); },
         true,
         std::nullopt,
         {"80 SOAPLogin"}},
        {"HTTP 401 without a code",
         [&](FakeNetgearRouter& r) { r.port5000.route("POST", "/soap/server_sa/", noCode(401)); },
         true,
         RouterError::wrongPassword(),
         {}},
        {"HTTP 200 without a code on both ports",
         [&](FakeNetgearRouter& r) {
             r.port5000.route("POST", "/soap/server_sa/", noCode(200));
             r.port80.route("POST", "/soap/server_sa/", noCode(200));
         },
         true,
         RouterError::unexpected("The Netgear router refused the sign-in (code 200)."),
         {}},
        {"port 5000 refuses, port 80 resets",
         [](FakeNetgearRouter& r) {
             // The two ports fail in different ways, and the failure of the port tried last is the
             // one reported: unreachable, not the earlier refusal with code 501.
             r.knowsSOAPLogin = false;
             r.knowsAuthenticate = false;
             r.port80.route("POST", "/soap/server_sa/",
                            [](const HttpRequest&) { return HttpResponse::reset(); });
         },
         true,
         RouterError::unreachable(QString()),
         {"5000 SOAPLogin", "5000 Authenticate"}},
        {"garbage on both ports",
         [](FakeNetgearRouter& r) {
             for (FakeHttpServer* port : {&r.port5000, &r.port80})
                 port->route("POST", "/soap/server_sa/",
                             [](const HttpRequest&) { return HttpResponse::garbage(); });
         },
         true,
         RouterError::unreachable(QString()),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fake of its own for each case, as the scripts replace routes and switch off actions
        // for good. The script has to run before the sign-in.
        FakeNetgearRouter fake{user, password};
        c.script(fake);
        NetgearRouter netgear(fake.client(), routerHTTPFactory(fake.servers()), clock);
        const QString tried = c.rightPassword ? password : jsonText("wrong");
        EXPECT_EQ(withoutTransportText(routerFailure(netgear.signIn(user, tried))), c.error);
        if (!c.calls.isEmpty()) {
            EXPECT_EQ(fake.calls.join(u',').toStdString(), c.calls.join(u',').toStdString());
        }
        // On failure the client stays detection's; on success it is the one that accepted.
        const bool acceptedOn80 = !c.error && c.calls.last().startsWith(u"80 ");
        // A case that succeeds must list its calls, because the last of them decides which port is
        // expected. The cases without calls all expect an error, so the test above stops before it
        // would call last() on an empty list.
        EXPECT_EQ(netgear.http().port(), acceptedOn80 ? 80 : 5000);
        EXPECT_TRUE(fake.complaints.isEmpty());
    }
}

TEST_F(NetgearRouterTest, OlderFirmwareIsReadInTheOldListFormat) {
    auto netgear = signedIn();
    router.oldFormatOnly = true;
    EXPECT_EQ(runTask(netgear->snapshot()).clients,
              (QList<RouterClient>{
                  routerClient("aa:bb:cc:00:00:01", "192.168.1.2", "phone", "Wi-Fi 5GHz"),
                  routerClient("aa:bb:cc:00:00:02", "192.168.1.3", "desk", "LAN")}));
    // Just the first two calls count here; the snapshot goes on to ask about blocking.
    EXPECT_EQ(callsSeen(2), callsOn(5000, {"GetAttachDevice2", "GetAttachDevice"}));

    // A new-format reply that lists no device is asked again in the old format.
    router.oldFormatOnly = false;
    // An empty new-format list could mean that no device is attached or that the firmware doesn't
    // fill it, so the driver can't take it as final. With no devices in either format the result
    // is an empty list and no error.
    router.devices.clear();
    router.calls.clear();
    EXPECT_TRUE(runTask(netgear->snapshot()).clients.isEmpty());
    EXPECT_EQ(callsSeen(2), callsOn(5000, {"GetAttachDevice2", "GetAttachDevice"}));
}

TEST_F(NetgearRouterTest, BlockingSwitchesDeviceBlockingOnAndAllowingNeverSwitchesItOff) {
    auto netgear = signedIn();
    router.blocked = {QStringLiteral("AA:BB:CC:00:00:02")};
    // While blocking is off on the router, nobody counts as blocked.
    EXPECT_TRUE(runTask(netgear->blockedMACs()).isEmpty());

    // The device is taken off the router's list although blocking is off, and the switch stays
    // untouched.
    runTask(netgear->unblock(jsonText("aa:bb:cc:00:00:02")));
    EXPECT_FALSE(router.blockingEnabled);
    EXPECT_FALSE(router.calls.contains("5000 SetBlockDeviceEnable"));

    router.calls.clear();
    // With blocking already on, block() still asks for the status but leaves out
    // SetBlockDeviceEnable.
    router.blockingEnabled = true;
    runTask(netgear->block(phone, QString()));
    EXPECT_EQ(callsSeen(), callsOn(5000, {"ConfigurationStarted", "GetBlockDeviceEnableStatus",
                                          "SetBlockDeviceByMAC", "ConfigurationFinished"}));
    // The phone stands alone here because the earlier unblock() really removed the other device,
    // even though blocking was off at the time.
    EXPECT_EQ(router.blocked, QSet<QString>{"AA:BB:CC:00:00:01"});
    expectProtocolKept();
}

// The list holds the attached devices only: of a detached one it says nothing, blocked or not;
// while blocking is off it speaks for every device, since nobody is blocked.
TEST_F(NetgearRouterTest, TheBlockListTellsOfAttachedDevicesOnly) {
    auto netgear = signedIn();
    const QString desk = jsonText("aa:bb:cc:00:00:02");
    router.detach(desk.toUpper());
    router.blocked = {desk.toUpper()};
    EXPECT_TRUE(runTask(netgear->blockedMACs()).isEmpty());
    // blockListShows() sends nothing itself and speaks of the latest reading, so each group of
    // checks calls blockedMACs() first. A caller that skipped this would judge by an older list.
    EXPECT_TRUE(netgear->blockListShows(desk));

    router.blockingEnabled = true;
    EXPECT_TRUE(runTask(netgear->blockedMACs()).isEmpty());
    // The empty set just returned must not be taken as proof that the device is allowed: the
    // router still holds its block, and it shows again once the device is attached.
    EXPECT_FALSE(netgear->blockListShows(desk));
    EXPECT_TRUE(netgear->blockListShows(phone));

    router.attach(desk.toUpper());
    EXPECT_EQ(runTask(netgear->blockedMACs()), QSet<QString>{desk});
    EXPECT_TRUE(netgear->blockListShows(desk));
}

TEST_F(NetgearRouterTest, ARefusedChangeFailsAfterTheTransactionIsFinished) {
    auto netgear = signedIn();
    router.changeRefusal = QStringLiteral("1");
    EXPECT_EQ(failureOf(netgear->block(phone, QString())),
              RouterError::unexpected("The Netgear router refused the change (code 1)."));
    // The refusal is reported only after the transaction has been closed. If the error left
    // block() earlier, the router would be left with an open configuration.
    EXPECT_EQ(router.calls.last(), "5000 ConfigurationFinished");
    EXPECT_TRUE(router.blocked.isEmpty());
    expectProtocolKept();

    // Done after the protocol check. From here on the fake answers 401, which is reported as a
    // refused change with that code.
    router.expireSession();
    EXPECT_EQ(failureOf(netgear->unblock(phone)),
              RouterError::unexpected("The Netgear router refused the change (code 401)."));
}

// An error code says nothing about the blocks: read as an empty list it would lift every block
// record the monitor keeps.
TEST_F(NetgearRouterTest, ABlockListBehindAnErrorCodeFailsInsteadOfListingNobody) {
    auto netgear = signedIn();
    router.blockingEnabled = true;
    router.blocked = {QStringLiteral("AA:BB:CC:00:00:01")};
    // Shows that the list can be read before anything is broken, so the failures below come from
    // the scripts.
    ASSERT_EQ(runTask(netgear->blockedMACs()), QSet<QString>{phone});
    // Two cases force the code 000 without the usual content. A code that reports success isn't
    // enough: the flag or the devices must be there too, or the reading fails.
    struct Case {
        const char* what;
        std::function<void(FakeNetgearRouter&)> script;
        const char* code;
    } cases[] = {
        {"session ended", [](FakeNetgearRouter& r) { r.expireSession(); }, "401"},
        {"enable status refused",
         [](FakeNetgearRouter& r) { r.forcedCodes.insert("GetBlockDeviceEnableStatus", "501"); },
         "501"},
        {"enable status without its flag",
         [](FakeNetgearRouter& r) { r.forcedCodes.insert("GetBlockDeviceEnableStatus", "000"); },
         "000"},
        {"device list refused",
         [](FakeNetgearRouter& r) { r.forcedCodes.insert("GetAttachDevice2", "002"); }, "002"},
        {"device list without devices",
         [](FakeNetgearRouter& r) { r.forcedCodes.insert("GetAttachDevice2", "000"); }, "000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new login for each case, made before its script runs. It also gives the case after the
        // expired session a live session again.
        auto fresh = signedIn();
        c.script(router);
        EXPECT_EQ(failureOf(fresh->blockedMACs()),
                  RouterError::unexpected(
                      QStringLiteral("The Netgear router didn't return its block list (code %1).")
                          .arg(c.code)));
        // The same failure doesn't spoil a snapshot: it comes back with no statement about blocks.
        // That differs from an empty set, which would say that nobody is blocked.
        EXPECT_EQ(runTask(fresh->snapshot()).blocked, std::nullopt);
        router.forcedCodes.clear();
    }
}

TEST_F(NetgearRouterTest, SavesTheDeviceListAsItsOnePage) {
    auto netgear = signedIn();
    EXPECT_EQ(runTask(netgear->saveDiagnosticPages()), 1);
    EXPECT_EQ(diagnosticFiles(), QStringList{"GetAttachDevice2.xml"});
    EXPECT_TRUE(diagnosticPage("GetAttachDevice2.xml").contains("<MAC>AA:BB:CC:00:00:02</MAC>"));
    expectKeptSecret({password, router.lastSession()});

    // Replaced after the sign-in, so the session is good and just the page request fails. The
    // failure is counted as 0 pages and not thrown, and the page saved by the first run is gone as
    // well.
    router.port5000.route("POST", "/soap/server_sa/",
                          [](const HttpRequest&) { return HttpResponse::reset(); });
    EXPECT_EQ(runTask(netgear->saveDiagnosticPages()), 0);
    EXPECT_TRUE(diagnosticFiles().isEmpty());
}

}  // namespace
}  // namespace velmora::test
