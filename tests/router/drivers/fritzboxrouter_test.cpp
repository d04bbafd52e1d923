/*
 * Tests the FRITZ!Box driver, which sends SOAP requests over HTTP, against a fake box, and checks
 * directly how a request envelope is built and how an item of the host list is parsed. The box
 * bars IP addresses and not devices: to block, the driver finds the device's address in the host
 * list, unless it has planned one, and bars it with DisallowWANAccessByIP. Blocked MACs are worked
 * out the other way round, by asking the box about the addresses of the listed devices. The tests
 * edit the fake's hosts and barred addresses between calls to play devices that move, leave or are
 * replaced. The driver signs in before it reads or changes anything, and a list or answer it can't
 * read must give a failure or an absent value, not an empty result.
 */
#include "router/drivers/fritzboxrouter.h"
#include "router/drivers/soaptext.h"
#include "router/routerdetection.h"
#include "support/drivertest.h"
#include "support/fakefritzboxrouter.h"
#include "support/manualclock.h"
#include "support/qtprinters.h"
#include "support/runtimetext.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// Both expected envelopes begin with this text. It has no line break or blank between the
// elements, and the comparison is exact.
const QString serviceEnvelopeStart = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
    "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>");

TEST(FritzBoxEnvelope, IsOneLineWithTheActionInItsServiceNamespaceAndEscapedValues) {
    // The second value mixes characters that need escaping with text that already looks escaped.
    // "&lt;" has to become "&amp;lt;", or the box would read a plain "<"; the apostrophe stays as
    // it is.
    const SOAPArguments arguments{{jsonText("NewIPv4Address"), jsonText("192.168.178.20")},
                                  {jsonText("NewDisallow"), jsonText("a&b<c>\"d' &lt;")}};
    EXPECT_EQ(FritzBoxRouter::soapEnvelope(jsonText("X_AVM-DE_HostFilter"),
                                           jsonText("DisallowWANAccessByIP"), arguments),
              serviceEnvelopeStart +
                  "<u:DisallowWANAccessByIP "
                  "xmlns:u=\"urn:dslforum-org:service:X_AVM-DE_HostFilter:1\">"
                  "<NewIPv4Address>192.168.178.20</NewIPv4Address>"
                  "<NewDisallow>a&amp;b&lt;c&gt;&quot;d' &amp;lt;</NewDisallow>"
                  "</u:DisallowWANAccessByIP></s:Body></s:Envelope>");
    // Without arguments the action still gets an opening and a closing tag, not a self-closing
    // one.
    EXPECT_EQ(
        FritzBoxRouter::soapEnvelope(jsonText("Hosts"), jsonText("GetHostNumberOfEntries"), {}),
        serviceEnvelopeStart +
            "<u:GetHostNumberOfEntries xmlns:u=\"urn:dslforum-org:service:Hosts:1\">"
            "</u:GetHostNumberOfEntries></s:Body></s:Envelope>");
}

TEST(FritzBoxHostList, EachItemGivesAClientOrNothing) {
    const auto item = [](const char* fields) {
        return jsonText("<Index>1</Index>") + jsonText(fields);
    };
    // Holds a valid MAC and the active flag, the two things an item needs to give a client. The
    // Ethernet and empty-type cases use it too.
    const QString wifiMAC =
        jsonText("<MACAddress>AA:BB:CC:00:11:22</MACAddress><Active>1</Active>");
    // An empty address counts as no address, while an empty host name stays as empty text,
    // distinct from a name that is missing. An interface type containing 802.11 becomes "Wi-Fi",
    // an empty one "LAN", and another one is kept as written. A missing Active element has the
    // same effect as 0: no client.
    struct Case {
        const char* what;
        QString item;
        std::optional<RouterClient> client;
    } cases[] = {
        {"Wi-Fi, named",
         item("<IPAddress>192.168.178.20</IPAddress><HostName>Anna&apos;s &amp; phone</HostName>"
              "<InterfaceType>802.11</InterfaceType>") +
             wifiMAC,
         routerClient("aa:bb:cc:00:11:22", "192.168.178.20", "Anna's & phone", "Wi-Fi")},
        {"802.11 anywhere in the type",
         item("<InterfaceType>IEEE 802.11ac</InterfaceType>") + wifiMAC,
         routerClient("aa:bb:cc:00:11:22", std::nullopt, std::nullopt, "Wi-Fi")},
        {"another type as it stands, empty name and address",
         item("<IPAddress></IPAddress><HostName></HostName><InterfaceType>Ethernet</"
              "InterfaceType>") +
             wifiMAC,
         routerClient("aa:bb:cc:00:11:22", std::nullopt, QString(), "Ethernet")},
        {"empty type", item("<InterfaceType></InterfaceType>") + wifiMAC,
         routerClient("aa:bb:cc:00:11:22", std::nullopt, std::nullopt, "LAN")},
        {"inactive", item("<MACAddress>AA:BB:CC:00:11:22</MACAddress><Active>0</Active>"),
         std::nullopt},
        {"no valid MAC", item("<MACAddress>AA:BB:CC</MACAddress><Active>1</Active>"), std::nullopt},
        {"no Active element", item("<MACAddress>AA:BB:CC:00:11:22</MACAddress>"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FritzBoxRouter::parseHostItem(c.item), c.client);
    }
}

class FritzBoxRouterTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // Two active devices have an address, the printer is active without one, and the last is
        // inactive but keeps its address. A reading therefore shows three clients, of which two
        // can be blocked.
        box.hosts = {
            {jsonText("AA:BB:CC:00:00:01"), jsonText("192.168.178.20"), jsonText("phone"),
             jsonText("802.11"), true},
            {jsonText("AA:BB:CC:00:00:02"), jsonText("192.168.178.21"), jsonText("desk"),
             jsonText("Ethernet"), true},
            {jsonText("AA:BB:CC:00:00:03"), QString(), jsonText("printer"), std::nullopt, true},
            {jsonText("AA:BB:CC:00:00:04"), jsonText("192.168.178.40"), jsonText("old"),
             jsonText("802.11"), false},
        };
    }

    // The sign-in is complete when this returns, so a failure a test sets up afterwards hits the
    // call under test and not the sign-in.
    std::unique_ptr<FritzBoxRouter> signedIn() {
        auto driver = std::make_unique<FritzBoxRouter>(box.client(), clock);
        runTask(driver->signIn(user, password));
        return driver;
    }

    // Gives lower case, as the driver reports MACs, while the hosts above are stored in upper
    // case.
    QString macOf(int n) const {
        return QStringLiteral("aa:bb:cc:00:00:%1").arg(n, 2, 10, QChar(u'0'));
    }

    ManualClock clock;
    // The user and password come before the fake, which is built from them: members are
    // constructed in the order they are declared.
    const QString user = jsonText("fritz1234");
    const QString password = jsonText("pa$$ word&<");
    FakeFritzBoxRouter box{user, password};
};

TEST_F(FritzBoxRouterTest, DetectedThenSignsInReadsBlocksAndSignsOut) {
    RouterDetection detection =
        runTask(detectRouter(QStringLiteral("127.0.0.1"), routerHTTPFactory(box.servers()), clock));
    ASSERT_EQ(detection.family, RouterFamily::fritzBox);
    // The detection result keeps ownership of the driver, so it has to outlive this pointer.
    auto* driver = dynamic_cast<FritzBoxRouter*>(detection.driver.get());
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->brand(), "FRITZ!Box");
    EXPECT_FALSE(driver->http().secure());
    EXPECT_EQ(driver->http().port(), 49000);

    runTask(driver->signIn(user, password));
    const RouterSnapshot reading = runTask(driver->snapshot());
    EXPECT_EQ(reading.takenAt, clock.now());
    EXPECT_TRUE(reading.links.isEmpty());
    // The inactive device is left out, though the box still lists it with an address.
    ASSERT_EQ(reading.clients.size(), 3);
    EXPECT_EQ(reading.clients[0],
              (RouterClient{macOf(1), QStringLiteral("192.168.178.20"), QStringLiteral("phone"),
                            QStringLiteral("Wi-Fi"), std::nullopt, std::nullopt}));
    // The printer has no interface type at all, which reads as LAN just as an empty one does.
    EXPECT_EQ(reading.clients[2].linkID, "LAN");
    // The set is known and empty; nullopt would mean that the box couldn't be asked.
    EXPECT_EQ(reading.blocked, QSet<QString>());

    runTask(driver->block(macOf(2), jsonText("Desk")));
    // The box holds the desk computer's address, not its MAC. The driver turns it back into a MAC
    // for blockedMACs().
    EXPECT_EQ(box.disallowed, QSet<QString>{"192.168.178.21"});
    EXPECT_EQ(runTask(driver->blockedMACs()), QSet<QString>{macOf(2)});
    runTask(driver->unblock(macOf(2)));
    EXPECT_TRUE(runTask(driver->blockedMACs()).isEmpty());
    runTask(driver->signOut());
    EXPECT_EQ(driver->http().credential(), std::nullopt);

    // The device without an address is never asked about.
    EXPECT_EQ(box.actions.count("GetWANAccessByIP"), 6);
    EXPECT_TRUE(box.complaints.isEmpty()) << box.complaints.join(u'\n').toStdString();
    // The session id in the host list path has to be kept out of what gets recorded, like the
    // password.
    expectKeptSecret({password, box.sid()});
}

TEST_F(FritzBoxRouterTest, ABlockFollowsTheAddressTheDeviceHad) {
    auto driver = signedIn();
    runTask(driver->block(macOf(1), QString()));
    box.hosts[0].ip = jsonText("192.168.178.99");
    EXPECT_TRUE(runTask(driver->blockedMACs()).isEmpty());
    // The desk computer takes over the barred address and is reported as blocked, although the
    // block was made for the phone.
    box.hosts[1].ip = jsonText("192.168.178.20");
    EXPECT_EQ(runTask(driver->blockedMACs()), QSet<QString>{macOf(2)});
}

TEST_F(FritzBoxRouterTest, TheAddressToBlockIsTheOneBarred) {
    auto driver = signedIn();
    // Looks up the address without barring it. The driver keeps it for the block of the same
    // device that follows, so the order of the two calls matters.
    EXPECT_EQ(runTask(driver->addressToBlock(macOf(1))), std::optional<QString>("192.168.178.20"));
    // The caller recorded that address: the block bars it without looking again.
    box.tr064.clearRequests();
    runTask(driver->block(macOf(1), QString()));
    EXPECT_TRUE(box.tr064.requestsTo("/devicehostlist.lua").isEmpty());
    EXPECT_EQ(box.disallowed, QSet<QString>{"192.168.178.20"});
    EXPECT_EQ(driver->blockedAddress(), std::optional<QString>("192.168.178.20"));

    // Without a planned address the block bars the device's current one.
    runTask(driver->block(macOf(2), QString()));
    // blockedAddress() follows the latest block, so a caller has to read it before blocking
    // another device.
    EXPECT_EQ(driver->blockedAddress(), std::optional<QString>("192.168.178.21"));
    // The inactive device has no usable address. Planning must fail with the same error as the
    // block itself, so that a caller learns of it beforehand.
    EXPECT_EQ(failureOf(driver->addressToBlock(macOf(4))),
              failureOf(driver->block(macOf(4), QString())));
}

// The phone was blocked at 192.168.178.20; by the block's end it has left or moved. Only the
// address the bar was made for is released, never the one the phone holds now, which the box's
// owner may have barred by hand. The box answers 714 for an address no host of its list holds
// and keeps its bar there: that lift fails, naming the address where no device is shown (not
// the device, which may be listed elsewhere), and bars stay.
TEST_F(FritzBoxRouterTest, ABlockIsLiftedAtTheAddressItWasMadeForAndNowhereElse) {
    const QString blockedAt = jsonText("192.168.178.20");
    const QString movedTo = jsonText("192.168.178.30");
    const std::optional<RouterError> noAddress = RouterError::unexpected(
        QStringLiteral("The FRITZ!Box doesn't show any device at ") + blockedAt +
        QStringLiteral(", where this device's block stands, so that block can't be lifted right "
                       "now."));
    const auto moved = [movedTo](FakeFritzBoxRouter& b) { b.hosts[0].ip = movedTo; };
    // Adds another active device, with a MAC of its own, at the given address.
    const auto newcomerAt = [](FakeFritzBoxRouter& b, const QString& ip) {
        b.hosts.append({jsonText("AA:BB:CC:00:00:05"), ip, std::nullopt, std::nullopt, true});
    };
    // "since" is what happened after the block, a failure of nullopt means that the lift succeeds,
    // and barredAfter is the complete set of bars expected at the end. A lift works while some
    // host in the list holds the old address, be it the inactive phone or a newcomer; otherwise
    // the bar stays and the call fails.
    struct Case {
        const char* what;
        std::function<void(FakeFritzBoxRouter&)> since;
        std::optional<RouterError> failure;
        QSet<QString> barredAfter;
    } cases[] = {
        {"still there", [](FakeFritzBoxRouter&) {}, std::nullopt, {}},
        {"left, listed inactive",
         [](FakeFritzBoxRouter& b) { b.hosts[0].active = false; },
         std::nullopt,
         {}},
        {"gone from the list",
         [](FakeFritzBoxRouter& b) { b.hosts.removeFirst(); },
         noAddress,
         {blockedAt}},
        {"moved", moved, noAddress, {blockedAt}},
        {"moved, a newcomer at its address",
         [&](FakeFritzBoxRouter& b) {
             moved(b);
             newcomerAt(b, blockedAt);
         },
         std::nullopt,
         {}},
        {"moved and barred there by the owner, a newcomer at its address",
         [&](FakeFritzBoxRouter& b) {
             moved(b);
             // Two bars now exist, at .20 and at .30. Lifting the first must leave the one at .30,
             // although the phone sits there.
             b.disallowed.insert(movedTo);
             newcomerAt(b, blockedAt);
         },
         std::nullopt,
         {movedTo}},
        {"moved and barred there by the owner",
         [&](FakeFritzBoxRouter& b) {
             moved(b);
             b.disallowed.insert(movedTo);
         },
         noAddress,
         {blockedAt, movedTo}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own fake and driver, because the scripts change hosts and bars for
        // good.
        FakeFritzBoxRouter fake{user, password};
        fake.hosts = box.hosts;
        // The bar is set in the fake and not through block(), so this driver remembers no address
        // and has to use the one passed to unblockAt().
        fake.disallowed = {blockedAt};
        c.since(fake);
        FritzBoxRouter driver(fake.client(), clock);
        runTask(driver.signIn(user, password));
        if (c.failure)
            EXPECT_EQ(failureOf(driver.unblockAt(macOf(1), blockedAt)), *c.failure);
        else
            runTask(driver.unblockAt(macOf(1), blockedAt));
        EXPECT_EQ(fake.disallowed, c.barredAfter);
        QStringList released;
        // The same path also serves the question whether an address is barred, so the body is
        // checked for the action. Requests without an authorization header are left out: with
        // digest sign-in a call can first go out bare, be challenged and be sent again, which
        // would count one release twice.
        for (const HttpRequest& request : fake.tr064.requestsTo("/upnp/control/x_hostfilter"))
            if (request.body.contains("DisallowWANAccessByIP") &&
                !request.header("authorization").isEmpty())
                released.append(
                    firstXMLValue("NewIPv4Address", QString::fromUtf8(request.body)).value_or(""));
        // One release, at the old address, is expected in the failing cases too: the driver tries
        // there and doesn't go on to the phone's present address.
        EXPECT_EQ(released, QStringList{blockedAt});
        EXPECT_TRUE(fake.complaints.isEmpty()) << fake.complaints.join(u'\n').toStdString();
    }
}

TEST_F(FritzBoxRouterTest, AnUnblockTheBoxDoesNotMakeFails) {
    box.disallowed = {jsonText("192.168.178.20")};
    // The phone is inactive but still listed, so the box accepts its address and the failures
    // below come from the flags set here and not from an unknown address.
    box.hosts[0].active = false;
    // The fake answers the request but keeps the bar. The driver therefore can't go by the reply
    // to its change and has to look at the bar itself.
    box.keepBars = true;
    auto driver = signedIn();
    EXPECT_EQ(failureOf(driver->unblockAt(macOf(1), jsonText("192.168.178.20"))),
              RouterError::unexpected(
                  "The FRITZ!Box still keeps this device's address from the internet."));
    box.keepBars = false;
    // The answer about the bar now lacks its value. An unknown state must fail, not pass for a
    // lifted block.
    box.omitDisallow = true;
    EXPECT_EQ(failureOf(driver->unblockAt(macOf(1), jsonText("192.168.178.20"))),
              RouterError::unexpected(
                  "The FRITZ!Box didn't say whether a device may use the internet."));
    box.omitDisallow = false;
    // A refused change is reported with the name of the action and the box's own words; the number
    // 820 doesn't appear in the message.
    box.faults.insert("DisallowWANAccessByIP", {820, "Internal Error"});
    EXPECT_EQ(failureOf(driver->unblockAt(macOf(1), jsonText("192.168.178.20"))),
              RouterError::unexpected(
                  "The FRITZ!Box refused DisallowWANAccessByIP: Internal Error."));
}

TEST_F(FritzBoxRouterTest, DevicesWithoutAnAddressCannotBeChanged) {
    auto driver = signedIn();
    const QString noAddress = QStringLiteral(
        "The FRITZ!Box doesn't show an address for this device right now, so it can't be changed.");
    // Three ways to have no usable address: active without one, inactive with one, and not in the
    // list. They give the same message.
    for (const QString& mac : {macOf(3), macOf(4), macOf(9)}) {
        SCOPED_TRACE(mac.toStdString());
        EXPECT_EQ(failureOf(driver->block(mac, QString())), RouterError::unexpected(noAddress));
        EXPECT_EQ(failureOf(driver->unblock(mac)), RouterError::unexpected(noAddress));
        // A block recorded without its address is lifted where the device is now, or not at all.
        EXPECT_EQ(failureOf(driver->unblockRecorded(mac, {})), RouterError::unexpected(noAddress));
    }
    // The failures come before any change is sent, so the box stays as it was.
    EXPECT_FALSE(box.actions.contains("DisallowWANAccessByIP"));
}

TEST_F(FritzBoxRouterTest, FailuresOfTheBox) {
    struct Case {
        const char* what;
        std::function<void(FakeFritzBoxRouter&)> script;
        RouterError error;
    } cases[] = {
        {"wrong password",
         [](FakeFritzBoxRouter& b) {
             // The fake now expects "other" as the password, so the one the test uses is refused.
             b.tr064.requireAuth(FakeHttpServer::Auth::digest, "fritz1234", "other",
                                 "/upnp/control/", "F!Box SOAP-Auth");
         },
         RouterError::wrongPassword()},
        {"a Basic challenge over plain HTTP gets no password",
         [](FakeFritzBoxRouter& b) { b.challengeWithBasic(); }, RouterError::wrongPassword()},
        {"UPnP fault",
         [](FakeFritzBoxRouter& b) {
             // 401 is the fault code inside the SOAP answer here, not the HTTP status. It must
             // read as a refusal and not as a wrong password.
             b.faults.insert("GetHostNumberOfEntries", {401, "Invalid Action"});
         },
         RouterError::unexpected("The FRITZ!Box refused GetHostNumberOfEntries: Invalid Action.")},
        {"error status without a fault",
         [](FakeFritzBoxRouter& b) {
             // Without a fault in the body there is no text to quote, so the HTTP status takes its
             // place in the message.
             b.tr064.route("POST", "/upnp/control/hosts",
                           [](const HttpRequest&) { return HttpResponse::text("busy", 503); });
         },
         RouterError::unexpected("The FRITZ!Box refused GetHostNumberOfEntries: HTTP 503.")},
        {"garbage",
         [](FakeFritzBoxRouter& b) {
             b.tr064.route("POST", "/upnp/control/hosts",
                           [](const HttpRequest&) { return HttpResponse::garbage(); });
         },
         RouterError::unreachable("")},
        {"reset",
         [](FakeFritzBoxRouter& b) {
             b.tr064.route("POST", "/upnp/control/hosts",
                           [](const HttpRequest&) { return HttpResponse::reset(); });
         },
         RouterError::unreachable("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFritzBoxRouter fake{user, password};
        c.script(fake);
        FritzBoxRouter driver(fake.client(), clock);
        const RouterError error = failureOf(driver.signIn(user, password));
        // Connection failures are compared by kind alone; the empty text in the expected error is
        // a filler.
        if (c.error.kind() == RouterError::Kind::unreachable)
            EXPECT_EQ(error.kind(), RouterError::Kind::unreachable);
        else
            EXPECT_EQ(error, c.error);
        // Basic would send the password in a form that can be read back, over a plain connection.
        // No case may lead to that, above all not the one where the box asks for it.
        for (const HttpRequest& request : fake.tr064.requests())
            EXPECT_FALSE(request.header("authorization").startsWith("Basic"));
    }
}

TEST_F(FritzBoxRouterTest, AnUnansweredCallTimesOut) {
    // The first call of the sign-in gets no answer, so signIn() has to give up by itself and
    // report the box as unreachable.
    box.tr064.route("POST", "/upnp/control/hosts",
                    [](const HttpRequest&) { return HttpResponse::hang(); });
    FritzBoxRouter driver(box.client(), clock);
    EXPECT_EQ(failureOf(driver.signIn(user, password)).kind(), RouterError::Kind::unreachable);
}

// The list behind an ended session is the box's error page, not an empty list: read as one it
// would make every blocked device look free.
TEST_F(FritzBoxRouterTest, AnUnreadableHostListFailsInsteadOfListingNobody) {
    auto driver = signedIn();
    // With a block in place, a list wrongly read as empty would show up as a blocked device that
    // looks free.
    runTask(driver->block(macOf(1), QString()));
    box.staleHostListPath = true;
    const RouterError noList =
        RouterError::unexpected("The FRITZ!Box didn't give its device list.");
    EXPECT_EQ(failureOf(driver->snapshot()), noList);
    EXPECT_EQ(failureOf(driver->blockedMACs()), noList);
    // A block needs the list too, to find the address, so it has to fail in the same way.
    EXPECT_EQ(failureOf(driver->block(macOf(2), QString())), noList);

    box.staleHostListPath = false;
    // A second way to lose the list: the answer is valid XML but names no path. It has to end in
    // the same error as a path that leads to an error page.
    box.tr064.route("POST", "/upnp/control/hosts", [](const HttpRequest&) {
        return HttpResponse::xml(
            "<s:Envelope><s:Body><u:X_AVM-DE_GetHostListPathResponse/>"
            "</s:Body></s:Envelope>");
    });
    EXPECT_EQ(failureOf(driver->blockedMACs()), noList);
}

TEST_F(FritzBoxRouterTest, AnUnreadableFilterLeavesTheBlockedSetAbsent) {
    auto driver = signedIn();
    struct Case {
        const char* what;
        std::function<void(FakeFritzBoxRouter&)> script;
        RouterError error;
    } cases[] = {
        {"no NewDisallow", [](FakeFritzBoxRouter& b) { b.omitDisallow = true; },
         RouterError::unexpected(
             "The FRITZ!Box didn't say whether a device may use the internet.")},
        {"UPnP fault",
         [](FakeFritzBoxRouter& b) {
             b.faults.insert("GetWANAccessByIP", {714, "NoSuchEntryInArray"});
         },
         RouterError::unexpected("The FRITZ!Box refused GetWANAccessByIP: NoSuchEntryInArray.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The address is barred again in each round, so an empty set would be a wrong answer and
        // not just a vague one.
        box.disallowed = {QStringLiteral("192.168.178.20")};
        c.script(box);
        const RouterSnapshot reading = runTask(driver->snapshot());
        EXPECT_EQ(reading.clients.size(), 3);
        // The clients were read and are kept; the unknown blocks are nullopt. blockedMACs() has
        // nothing else to return, so there the same trouble is an error.
        EXPECT_EQ(reading.blocked, std::nullopt);
        EXPECT_EQ(failureOf(driver->blockedMACs()), c.error);
        // Both cases share this box and driver, so the script has to be undone before the next one
        // runs.
        box.omitDisallow = false;
        box.faults.clear();
    }
}

TEST_F(FritzBoxRouterTest, AHostListPathOnAnotherHostIsNotFollowed) {
    auto driver = signedIn();
    // The path now names a different host. Following it would send the session id there, so the
    // driver has to refuse before it makes a request.
    box.hostListOnAnotherHost = true;
    const RouterError error = failureOf(driver->snapshot());
    // The message stops right after "sid=": the path is shown for diagnosis, but the session id is
    // cut off.
    EXPECT_EQ(error, RouterError::unexpected(
                         "Bad path http://fritz.example:49000/devicehostlist.lua?sid="));
    EXPECT_TRUE(box.tr064.requestsTo("/devicehostlist.lua").isEmpty());
    expectKeptSecret({password, box.sid()});
}

TEST_F(FritzBoxRouterTest, SavesTheHostListAsItsOnePage) {
    auto driver = signedIn();
    EXPECT_EQ(runTask(driver->saveDiagnosticPages()), 1);
    EXPECT_EQ(diagnosticFiles(), QStringList{"hostlist.xml"});
    // The page is saved as the box sent it, with the MAC in upper case, not in the driver's own
    // form.
    EXPECT_TRUE(
        diagnosticPage("hostlist.xml").contains("<MACAddress>AA:BB:CC:00:00:02</MACAddress>"));
    expectKeptSecret({password, box.sid()});

    // The error page isn't saved as a host list, and the file from the first call is gone too, so
    // the count of 0 matches an empty folder.
    box.staleHostListPath = true;
    EXPECT_EQ(runTask(driver->saveDiagnosticPages()), 0);
    EXPECT_TRUE(diagnosticFiles().isEmpty());
}

}  // namespace
}  // namespace velmora::test
