// The readers of a Huawei gateway's pages, as tables of page snippets.

#include "router/drivers/huaweirouter.h"
#include "router/routererror.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Rule = HuaweiRouter::IPFilterRule;

// Page text built at run time, so no test passes only because its strings are literals.
QString text(const char* literal) {
    return QString::fromUtf8(literal);
}

// A page long enough to be a data page around `script`.
QString dataPage(const QString& script) {
    // The 200 spaces lift the page over the length below which checkSessionPage() takes it for an
    // ended session. Both values go into one arg() call, so a percent marker inside the script
    // isn't replaced by the second value.
    return QStringLiteral("<html><head><script>%1</script></head><body>%2</body></html>")
        .arg(script, QString(200, u' '));
}

// constructorArguments() finds each "new NAME(" in the page text and returns one list of arguments
// per call. Double quotes are removed and escapes decoded, while single quotes stay part of the
// value.
TEST(HuaweiPagesTest, ConstructorArgumentsFollowTheGatewaysQuoting) {
    struct Case {
        const char* what;
        const char* name;
        QString page;
        QList<QStringList> calls;
    };
    // Commas and parentheses inside double quotes are plain text, so "p,q)" stays one argument.
    // Nesting outside quotes is not followed: f(1) ends the call at its own parenthesis and gives
    // "f(1", and the 2 is lost. Empty parentheses still count as one argument, so a caller can't
    // take a non-empty list to mean that a value was given.
    const Case cases[] = {
        {"escapes, bare, single-quoted and delimiters inside quotes",
         "X",
         text(R"js(new X("a\x41b", 12 , 'c', "p,q)"))js"),
         {{"aAb", "12", "'c'", "p,q)"}}},
        {"empty parentheses give one empty argument", "X", text("new X()"), {{""}}},
        {"an unclosed call gives nothing and ends the search",
         "X",
         text(R"js(new X("a"); new X("b", )js"),
         {{"a"}}},
        {"the name is matched with its parenthesis",
         "USERDevice",
         text(R"js(new USERDeviceNew("1"); new USERDevice("2"))js"),
         {{"2"}}},
        {"white space is skipped only before an argument",
         "X",
         text("new X(\n\t\"a\" , b c\t,\r\n d\r\n)"),
         {{"a ", "b c", "d\r\n"}}},
        {"a closing parenthesis outside quotes always closes",
         "X",
         text("new X(f(1), 2)"),
         {{"f(1"}}},
        {"several calls in page order",
         "X",
         text(R"js(new X("1") x new X("2","3"))js"),
         {{"1"}, {"2", "3"}}},
        {"no call", "X", text("var X = 1;"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HuaweiRouter::constructorArguments(QString::fromUtf8(c.name), c.page), c.calls);
    }
}

// Escapes are turned into bytes first and decoded as UTF-8 afterwards. \xc3\xa9 is two escapes but
// one letter, é; decoding each escape by itself would give two wrong letters.
TEST(HuaweiPagesTest, UnescapingWorksOnBytes) {
    struct Case {
        QByteArray raw;
        QString unescaped;
    };
    // A backslash before anything but two hex digits after x is simply dropped: \n becomes the
    // letter n, not a line break, and \x4 becomes x4. A backslash at the very end has nothing to
    // escape and stays. The lone byte ff is not valid UTF-8 and becomes the replacement character.
    const Case cases[] = {
        {"plain", "plain"},
        {R"js(\x41\x42)js", "AB"},
        {R"js(\xc3\xa9t\xc3\xa9)js", QStringLiteral("été")},
        {R"js(a\nb)js", "anb"},
        {R"js(a\\b)js", "a\\b"},
        {R"js(say \"hi\")js", "say \"hi\""},
        {R"js(\xZZ)js", "xZZ"},
        {R"js(\x4)js", "x4"},
        {"end\\", "end\\"},
        {R"js(\xff)js", QString(QChar(0xfffd))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        EXPECT_EQ(HuaweiRouter::unescapeJSString(QString::fromUtf8(c.raw)), c.unescaped);
    }
}

// jsVariable() accepts two spellings, with or without a space after the equals sign, but needs the
// space before it and single quotes around the value.
TEST(HuaweiPagesTest, VariableValuesComeFromEitherSingleQuotedAssignment) {
    struct Case {
        const char* page;
        std::optional<QString> value;
    };
    // An empty value is a result, while a missing closing quote gives none, so callers can tell
    // "set to nothing" from "not found". The space after the name also keeps LockLeftX from being
    // read as LockLeft.
    const Case cases[] = {
        {"var LockLeft ='45';", QStringLiteral("45")},
        {"var LockLeft = '45';", QStringLiteral("45")},
        {"var LockLeft = '';", QString()},
        {"var LockLeft = \"45\";", std::nullopt},
        {"var LockLeft= '45';", std::nullopt},
        {"var LockLeft = '45", std::nullopt},
        {"var LockLeft = '", std::nullopt},
        {"var LockLeftX = '1'; var LockLeft = '2';", QStringLiteral("2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(HuaweiRouter::jsVariable(QStringLiteral("LockLeft"), text(c.page)), c.value);
    }
}

TEST(HuaweiPagesTest, LoginWaitingAndShortPagesEndTheSession) {
    // 199 line breaks and one letter: 399 characters in the string, but 200 when each CR LF pair
    // counts as one, which is just long enough.
    const QString lineBreaks = QStringLiteral("\r\n").repeated(199) + u'x';
    struct Case {
        const char* what;
        QString page;
        bool expired;
    };
    // The limit is exact: 199 characters end the session and 200 don't. The 150 CR LF pairs are
    // 300 characters in the string but count as 150, so they fall short. The login form and the
    // waiting page end it at any length, as both are tried here inside a long page.
    const Case cases[] = {
        {"a data page", dataPage(QString()), false},
        {"the login form", dataPage(QStringLiteral("txt_Password")), true},
        {"the waiting page", dataPage(QStringLiteral("<title>Waiting...</title>")), true},
        {"199 characters", QString(199, u'a'), true},
        {"200 characters", QString(200, u'a'), false},
        {"CR LF counts as one character", lineBreaks, false},
        {"CR LF pairs short of 200", QStringLiteral("\r\n").repeated(150), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool expired = false;
        try {
            HuaweiRouter::checkSessionPage(c.page);
        } catch (const RouterError& error) {
            // Any other router error fails here, so a throw for the wrong reason isn't taken for
            // an ended session.
            EXPECT_EQ(error, RouterError::sessionExpired());
            expired = true;
        }
        EXPECT_EQ(expired, c.expired);
    }
}

// What a page read makes of a reply: a server error is the gateway failing, whatever its page's
// length, unless the page is the login form or the waiting page.
TEST(HuaweiPagesTest, ServerErrorPagesAreNoSignOfAnEndedSession) {
    const QString serverError = QStringLiteral("The router answered with server error 503.");
    struct Case {
        const char* what;
        int status;
        QString page;
        std::optional<RouterError> error;
    };
    // The login form and waiting page win over the status, so a 503 carrying either still means
    // signing in again. Otherwise a 503 is reported as a server error, even on a page short enough
    // to look like an ended session. A 404 gets no such treatment: its short page is judged by
    // length and ends the session.
    const Case cases[] = {
        {"a data page", 200, dataPage(QString()), std::nullopt},
        {"a short page", 200, QStringLiteral("<html></html>"), RouterError::sessionExpired()},
        {"a short error page", 503, QStringLiteral("<html>503</html>"),
         RouterError::unexpected(serverError)},
        {"a long error page", 503, dataPage(QString()), RouterError::unexpected(serverError)},
        {"an error page with the login form", 503, dataPage(QStringLiteral("txt_Password")),
         RouterError::sessionExpired()},
        {"an error page with the waiting page", 503,
         dataPage(QStringLiteral("<title>Waiting...</title>")), RouterError::sessionExpired()},
        {"a client error is judged by its page", 404, QStringLiteral("<html>404</html>"),
         RouterError::sessionExpired()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stays empty when nothing is thrown, which is what the readable page expects.
        std::optional<RouterError> error;
        try {
            HuaweiRouter::checkDataPage(c.status, c.page);
        } catch (const RouterError& thrown) {
            error = thrown;
        }
        EXPECT_EQ(error, c.error);
    }
}

TEST(HuaweiPagesTest, UsableAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"192.168.1.5", true}, {"192.168..1.5", true}, {"0.0.0.0", false},   {"10.0.0", false},
        {"10.0.0.256", false}, {"--", false},          {"", false},          {"10.0.0.1.2", false},
        {"+10.0.0.1", true},   {"10.0.0.-1", false},   {"10.0.0.1 ", false}, {"a.10.0.0.1", true},
    };
    for (const auto& [address, usable] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(HuaweiRouter::isUsableIPv4(text(address)), usable);
    }
}

TEST(HuaweiPagesTest, RuleNamesKeepPlainCharactersOnly) {
    // Characters outside the plain set are removed, not replaced. The name is not normalized
    // first: a single É disappears whole, while E followed by a combining accent keeps its E. If
    // nothing is left, "device" stands in, so a rule never has a bare prefix for a name. Long
    // names are cut.
    const std::pair<QString, const char*> cases[] = {
        {QStringLiteral("Living Room TV"), "CV LivingRoomTV"},
        {QStringLiteral("Émile’s iPad"), "CV milesiPad"},
        {QStringLiteral("E\u0301mile"), "CV Emile"},
        {QStringLiteral("日本語 !?"), "CV device"},
        {QString(), "CV device"},
        {QStringLiteral("a-b_c.d"), "CV a-b_c.d"},
        {QString(30, u'x'), "CV xxxxxxxxxxxxxxxxx"},
    };
    for (const auto& [name, rule] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(HuaweiRouter::blockRuleName(name), text(rule));
    }
}

// parseClients() reads both constructor names and keeps entries with a valid MAC, the state
// "online" in any letter case and all ten arguments. MACs are brought to one form before
// comparing, so AA-00-00-00-00-20 and aa:00:00:00:00:20 are the same device and the second entry
// is ignored.
TEST(HuaweiPagesTest, DeviceListGivesOnlineClientsFirstEntryWins) {
    // Of the eight entries, five drop out: the repeated MAC, the offline device, the state with a
    // leading space, the entry with nine arguments and the one without a MAC.
    const QString page = dataPage(text(
        R"js(new USERDeviceNew("d","192.168.1.20","AA-00-00-00-00-20","SSID1","","","ONLINE","","","phone");)js"
        R"js(new USERDevice("d","192.168.1.99","aa:00:00:00:00:20","LAN1","","","Online","","","old");)js"
        R"js(new USERDevice("d","0.0.0.0","aa:00:00:00:00:21","LAN3","","","online","","","--");)js"
        R"js(new USERDevice("d","--","aa:00:00:00:00:22","SSID5","","","online","","","");)js"
        R"js(new USERDevice("d","192.168.1.23","aa:00:00:00:00:23","SSID1","","","Offline","","","x");)js"
        R"js(new USERDevice("d","192.168.1.24","aa:00:00:00:00:24","SSID1","","",")js"
        R"js( online","","","x");)js"
        R"js(new USERDevice("d","192.168.1.25","aa:00:00:00:00:25","SSID1","","","online","","");)js"
        R"js(new USERDevice("d","192.168.1.26","not a mac","SSID1","","","online","","","x");)js"));

    const QList<RouterClient> clients = HuaweiRouter::parseClients(page);

    // Stops the test here on a wrong count, as the lines below index the list.
    ASSERT_EQ(clients.size(), 3);
    EXPECT_EQ(clients[0], (RouterClient{"aa:00:00:00:00:20",
                                        QStringLiteral("192.168.1.20"),
                                        QStringLiteral("phone"),
                                        "SSID1",
                                        {},
                                        {}}));
    EXPECT_EQ(clients[1],
              (RouterClient{"aa:00:00:00:00:21", std::nullopt, std::nullopt, "LAN3", {}, {}}));
    EXPECT_EQ(clients[2],
              (RouterClient{"aa:00:00:00:00:22", std::nullopt, std::nullopt, "SSID5", {}, {}}));
    EXPECT_TRUE(HuaweiRouter::parseClients(dataPage(QString())).isEmpty());
}

QString wlan(const char* index, const char* enabled, const char* ssid, const char* radio) {
    // The network's number is the last part of the path, the enabled flag comes second, the
    // network name fourth and the radio's path last.
    return QStringLiteral(
               R"js(new stWlan("InternetGatewayDevice.LANDevice.1.WLANConfiguration.%1.","%2","",)js"
               R"js("%3","","","","","","","","","","","%4");)js")
        .arg(text(index), text(enabled), text(ssid), text(radio));
}

QString packets(const char* path, const char* sent, const char* received) {
    // The third argument is filler: "x" is no number, so a reader that took the wrong position
    // would report 0.
    return QStringLiteral(R"js(new stPacketInfo("%1","%2","x","%3");)js")
        .arg(text(path), text(sent), text(received));
}

// parseWiFiLinks() joins two lists by the number in their paths: stWlan gives the networks and
// stPacketInfo the counters. For a repeated number the first network wins but the last counters
// do, so network 2 is "Home" with 30 and 40, not "Second" or 10 and 20.
TEST(HuaweiPagesTest, WiFiLinksAreEnabledNetworksWithTheirLastCounters) {
    const QString page = dataPage(
        packets("IGD.WLANConfiguration.2.Stats", "10", "20") +
        packets("IGD.WLANConfiguration.2.Stats", "+30", "40") +
        packets("IGD.WLANConfiguration.1", "abc", "") +
        packets("IGD.WLANConfiguration.x", "1", "1") +
        packets("IGD.WLANConfiguration.5", "18446744073709551616", "7") +
        text(R"js(new stPacketInfo("IGD.WLANConfiguration.3","1","2");)js") +
        wlan("2", "1", "Home", "InternetGatewayDevice.LANDevice.1.WiFi.Radio.2") +
        wlan("2", "1", "Second", "Radio.1") + wlan("10", "1", "Guest", "Radio.1") +
        wlan("1", "1", "Plain", "Radio.3") + wlan("3", "0", "Off", "Radio.1") +
        wlan("5", "1", "Big", "Radio.1x") +
        text(
            R"js(new stWlan("IGD.WLANConfiguration.4","1","","Short","","","","","","","","","","");)js"));

    const QList<RouterLink> links = HuaweiRouter::parseWiFiLinks(page);

    // Links come sorted by their id as text, which puts SSID10 before SSID2. Only a radio path
    // ending in exactly Radio.1 or Radio.2 adds a band, so Radio.3 and Radio.1x add none. A
    // counter that is missing, not a number or too big for 64 bits reads as 0:
    // 18446744073709551616 is one more than fits.
    const QList<RouterLink> expected = {
        {"SSID1", "Wi-Fi Plain", true, 0, 0},
        {"SSID10", "Wi-Fi Guest (2.4GHz)", true, 0, 0},
        {"SSID2", "Wi-Fi Home (5GHz)", true, 30, 40},
        {"SSID5", "Wi-Fi Big", true, 0, 7},
    };
    EXPECT_EQ(links, expected);
}

QString lanStats(const char* path, const QStringList& counters) {
    // Joining with quote, comma, quote turns the list into separate arguments, since the template
    // already holds the outermost quotes.
    return QStringLiteral(R"js(new LANStats("%1","","","%2");)js")
        .arg(text(path), counters.join(QStringLiteral("\",\"")));
}

// Each total is the sum of two counters, and each counter comes as a low and a high half. The
// first two pairs make one total and the last two the other; the fifth and sixth values are not
// read.
TEST(HuaweiPagesTest, CablePortsAddTheirHalvesAndShowIdleOnesOnlyInUse) {
    const QStringList idle(10, QStringLiteral("0"));
    // Port 2 trips over its second row if the first doesn't win. Port 4's first row is idle, so it
    // stays hidden although a later row has traffic. Port 6 has a path without LANPort and gives
    // no link.
    const QString page = dataPage(
        lanStats("IGD.LANPort.2.Stats", {"5", "1", "6", "0", "x", "x", "7", "2", "8", "1"}) +
        lanStats("IGD.LANPort.2.Stats", {"9", "9", "9", "9", "x", "x", "9", "9", "9", "9"}) +
        lanStats("IGD.LANPort.1", idle) + lanStats("IGD.LANPort.3", idle) +
        lanStats("IGD.LANPort.4", idle) +
        lanStats("IGD.LANPort.4", {"1", "0", "0", "0", "x", "x", "0", "0", "0", "0"}) +
        lanStats("IGD.LANPort.5", {"18446744073709551615", "4294967296", "1", "0", "x", "x", "abc",
                                   "", "-1", "+2"}) +
        lanStats("IGD.Port.6", {"1", "0", "0", "0", "x", "x", "0", "0", "0", "0"}));

    // Names the links that clients are using. LAN3 is in it and shows with zero counters, while
    // the equally idle LAN1 is left out. SSID1 is no cable port and must not create one.
    const QList<RouterLink> links =
        HuaweiRouter::parseCablePorts(page, {QStringLiteral("LAN3"), QStringLiteral("SSID1")});

    // The weight of a high half. The cast comes before the shift because shifting a 32-bit integer
    // by 32 is undefined.
    constexpr std::uint64_t high = std::uint64_t(1) << 32;
    // LAN2's first total is 5 + 1 * 2^32 plus 6, its second 7 + 2 * 2^32 plus 8 + 1 * 2^32. LAN5's
    // first total would pass 64 bits and stops at UINT64_MAX instead of wrapping to a small
    // number; in its second, "abc", the empty text and "-1" count as 0, leaving only "+2" as a
    // high half.
    const QList<RouterLink> expected = {
        {"LAN2", "Cable port LAN2", false, 5 + high + 6, 7 + 2 * high + 8 + high},
        {"LAN3", "Cable port LAN3", false, 0, 0},
        {"LAN5", "Cable port LAN5", false, UINT64_MAX, 2 * high},
    };
    EXPECT_EQ(links, expected);
}

QString filterIn(const char* domain, const char* proto, const char* direction, const char* start,
                 const char* end, const char* name) {
    // The protocol, direction, start and end address are the third to sixth arguments and the
    // rule's name is the last, so a row cut short loses its name first.
    return QStringLiteral(
               R"js(new stFilterIn("%1","1","%2","%3","%4","%5","","","","","","","0","%6");)js")
        .arg(text(domain), text(proto), text(direction), text(start), text(end), text(name));
}

// parseIPFilterPage() throws when a page has no token, so every page that should be read needs
// this input, even where the test is about something else.
const char* const tokenInput =
    R"js(<input type="hidden" name="onttoken" id="hwonttoken" value="0a1B2c">)js";

TEST(HuaweiPagesTest, FilterPageGivesSettingsRulesAndToken) {
    // Two of the three settings entries must be passed over: one has a foreign path, the other
    // lacks the policy argument. Likewise the rule under "Other" and the rule without its name
    // argument are dropped, which leaves one rule of three.
    const QString page = dataPage(
        text(
            R"js(new stPortFilter("Other","1","0"); new stPortFilter("InternetGatewayDevice.X","1");)js"
            R"js(new stPortFilter("InternetGatewayDevice.X_HW_Security","1","+2");)js") +
        filterIn("InternetGatewayDevice.X_HW_Security.IpFilterIn.1", "ALL", "Upstream",
                 "192.168.1.20", "", "CV Phone") +
        filterIn("Other.IpFilterIn.2", "ALL", "Upstream", "192.168.1.21", "", "CV Other") +
        text(R"js(new stFilterIn("InternetGatewayDevice.X_HW_Security.IpFilterIn.3","1","ALL",)js"
             R"js("Upstream","192.168.1.22","","","","","","","","0");)js") +
        text(tokenInput));

    const HuaweiRouter::IPFilterState state = HuaweiRouter::parseIPFilterPage(page);

    EXPECT_EQ(state.domain, "InternetGatewayDevice.X_HW_Security");
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.policy, 2);
    EXPECT_EQ(state.token, "0a1B2c");
    EXPECT_EQ(state.rules, (QList<Rule>{{"InternetGatewayDevice.X_HW_Security.IpFilterIn.1",
                                         "CV Phone", "ALL", "Upstream", "192.168.1.20", ""}}));
}

TEST(HuaweiPagesTest, FilterSettingsReadStrictly) {
    struct Case {
        const char* enabled;
        const char* policy;
        bool on;
        qint64 mode;
    };
    // Only the exact text "1" means on; "01" and "true" are off. The policy may be negative, but
    // text that is no number, or one too big for 64 bits, falls back to 0.
    const Case cases[] = {
        {"1", "0", true, 0},   {"01", "0", false, 0},  {"true", "", false, 0},
        {"1", "abc", true, 0}, {"0", "-1", false, -1}, {"1", "99999999999999999999", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.enabled) + " " + c.policy);
        const QString page = dataPage(
            QStringLiteral(
                R"js(new stPortFilter("InternetGatewayDevice.X_HW_Security","%1","%2");)js")
                .arg(text(c.enabled), text(c.policy)) +
            text(tokenInput));
        const HuaweiRouter::IPFilterState state = HuaweiRouter::parseIPFilterPage(page);
        EXPECT_EQ(state.enabled, c.on);
        EXPECT_EQ(state.policy, c.mode);
    }
}

TEST(HuaweiPagesTest, FilterPageWithoutSettingsOrTokenIsUnreadable) {
    const QString settings =
        text(R"js(new stPortFilter("InternetGatewayDevice.X_HW_Security","1","0");)js");
    // The first two pages hold a good token and the last two good settings, so each error can only
    // come from the part under test. A settings path must start at InternetGatewayDevice, and
    // "xyz" is refused as a token because it isn't hexadecimal.
    const std::pair<QString, const char*> cases[] = {
        {dataPage(text(tokenInput)), "Couldn't read the router's IP filter settings."},
        {dataPage(text(R"js(new stPortFilter("X_HW_Security","1","0");)js") + text(tokenInput)),
         "Couldn't read the router's IP filter settings."},
        {dataPage(settings), "Couldn't find the router's page token."},
        {dataPage(settings + text(R"js(<input name="onttoken" id="hwonttoken" value="xyz">)js")),
         "Couldn't find the router's page token."},
    };
    for (const auto& [page, sentence] : cases) {
        SCOPED_TRACE(sentence);
        try {
            HuaweiRouter::parseIPFilterPage(page);
            // Without this, a page that was wrongly accepted would end the loop step quietly and
            // pass.
            ADD_FAILURE() << "the page was read";
        } catch (const RouterError& error) {
            EXPECT_EQ(error, RouterError::unexpected(text(sentence)));
        }
    }
}

TEST(HuaweiPagesTest, BlockRulesAreUpstreamAllProtocolSingleAddresses) {
    struct Case {
        const char* what;
        Rule rule;
        bool isBlockRule;
    };
    // The rule's name plays no part: one called "user" counts like those with the CV prefix, so
    // blocks made outside this program are seen too. An end address must be empty or equal to the
    // start, as a real range covers more than one device.
    const Case cases[] = {
        {"plain", {"d", "CV a", "ALL", "Upstream", "10.0.0.5", ""}, true},
        {"any letter case", {"d", "user", "all", "UPSTREAM", "10.0.0.5", ""}, true},
        {"same end", {"d", "CV a", "ALL", "Upstream", "10.0.0.5", "10.0.0.5"}, true},
        {"a range", {"d", "CV a", "ALL", "Upstream", "10.0.0.5", "10.0.0.9"}, false},
        {"one protocol", {"d", "CV a", "TCP", "Upstream", "10.0.0.5", ""}, false},
        {"downstream", {"d", "CV a", "ALL", "Downstream", "10.0.0.5", ""}, false},
        {"no address", {"d", "CV a", "ALL", "Upstream", "", ""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HuaweiRouter::isSingleAddressBlockRule(c.rule), c.isBlockRule);
        // Starts from the one state in which rules block: filter on and policy 0.
        HuaweiRouter::IPFilterState state{"d", true, 0, {c.rule}, "t"};
        EXPECT_EQ(HuaweiRouter::blockedIPs(state),
                  c.isBlockRule ? QSet<QString>{"10.0.0.5"} : QSet<QString>{});
        state.enabled = false;
        EXPECT_TRUE(HuaweiRouter::blockedIPs(state).isEmpty());
        // Turned on again so that the policy alone has to empty the result; with the filter still
        // off the last check would prove nothing.
        state.enabled = true;
        state.policy = 1;
        EXPECT_TRUE(HuaweiRouter::blockedIPs(state).isEmpty());
    }
}

// Unlike parseClients(), parseLanDevices() keeps offline devices and marks them, and needs only
// seven arguments, since it reads no host name. The entry with six is dropped, as is the one
// without a MAC.
TEST(HuaweiPagesTest, LanDevicesKeepTheFirstEntryOfEachMAC) {
    const QString page = dataPage(
        text(R"js(new USERDevice("d","192.168.1.30","AA-00-00-00-00-30","","","","Online");)js"
             R"js(new USERDeviceNew("d","192.168.1.20","AA:00:00:00:00:20","","","","ONLINE");)js"
             R"js(new USERDeviceNew("d","192.168.1.99","aa:00:00:00:00:20","","","","Online");)js"
             R"js(new USERDeviceNew("d","0.0.0.0","aa:00:00:00:00:21","","","","Offline");)js"
             R"js(new USERDeviceNew("d","192.168.1.22","aa:00:00:00:00:22","","","");)js"
             R"js(new USERDeviceNew("d","192.168.1.23","nomac","","","","Online");)js"));

    const QList<HuaweiRouter::DeviceEntry> devices = HuaweiRouter::parseLanDevices(page);

    // The result isn't in page order: the device ending in 30 comes first on the page and last
    // here. Of the two entries ending in 20, the address from the first is kept.
    EXPECT_EQ(devices, (QList<HuaweiRouter::DeviceEntry>{
                           {"aa:00:00:00:00:20", QStringLiteral("192.168.1.20"), true},
                           {"aa:00:00:00:00:21", std::nullopt, false},
                           {"aa:00:00:00:00:30", QStringLiteral("192.168.1.30"), true}}));
}

// aspLinks() finds paths under html or asp that end in .asp, whether quoted, bare or in
// parentheses, and adds a missing leading slash. Relative paths, other folders and other file
// types are left out, and so are the pages that reboot, back up or hand out a token.
TEST(HuaweiPagesTest, CrawlLinksAreSafeAspPagesInPageOrder) {
    const QString page = text(
        R"js(<a href="/html/a/one.asp">)js"
        R"js(<a href='html/a/one.asp'>)js"
        R"js(x = "  /asp/two.asp")js"
        R"js(open( /html/b/three_3-x.asp))js"
        R"js(<a href="/html/ssmp/Reboot/reboot.asp"><a href="/html/BackUp.asp">)js"
        R"js(<a href="../html/c/rel.asp"><a href="/cgi/c/other.asp"><a href="/html/c/page.cgi">)js"
        R"js(src=/html/c/four.asp url: "/asp/GetRandCount.asp")js");

    // The repeated link stays in the list, so whoever follows these links has to skip pages
    // already seen, as the crawl does.
    EXPECT_EQ(HuaweiRouter::aspLinks(page),
              (QStringList{"/html/a/one.asp", "/html/a/one.asp", "/asp/two.asp",
                           "/html/b/three_3-x.asp", "/html/c/four.asp"}));
}

TEST(HuaweiPagesTest, SavedPagesHaveTheTokenInputsValueMasked) {
    struct Case {
        const char* page;
        const char* saved;
    };
    // Only the value attribute of the input whose id is hwonttoken changes, in any letter case,
    // attribute order or quoting, and the new value is always in double quotes. A data-value
    // attribute, a neighbouring input and the same words outside an input stay as they were. A
    // value whose closing quote is missing is masked up to the end of the text, so a page cut off
    // in the middle keeps no part of the token.
    const Case cases[] = {
        {R"js(<input type="hidden" name="onttoken" id="hwonttoken" value="0a1b">)js",
         R"js(<input type="hidden" name="onttoken" id="hwonttoken" value="hidden">)js"},
        {R"js(<INPUT VALUE = '0a1b' ID=hwonttoken>)js",
         R"js(<INPUT VALUE = "hidden" ID=hwonttoken>)js"},
        {R"js(<input value=0a1b id="hwonttoken"/><input value="kept">)js",
         R"js(<input value="hidden" id="hwonttoken"/><input value="kept">)js"},
        {R"js(<input data-value="x" id="hwonttoken" value="0a1b">)js",
         R"js(<input data-value="x" id="hwonttoken" value="hidden">)js"},
        {R"js(<input id="hwonttoken" value="0a1b)js", R"js(<input id="hwonttoken" value="hidden")js"},
        {R"js(<p>hwonttoken value="0a1b"</p>)js", R"js(<p>hwonttoken value="0a1b"</p>)js"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(HuaweiRouter::withoutPageToken(text(c.page)), text(c.saved));
    }
}

}  // namespace
}  // namespace velmora
