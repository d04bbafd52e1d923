/*
 * Runs the router driver against a fake gateway and checks how it blocks and unblocks a device
 * through the gateway's MAC filter rules. The two big tests walk a table of cases: prepare()
 * resets the shared gateway and applies the case's script, one driver call follows, and the loop
 * compares the failure, the posts sent and the rules left. Because the cases of a table share one
 * gateway, whatever a case changes has to be put back by prepare(). The tests at the end need no
 * gateway and call the driver's naming, encoding and parsing functions directly.
 */
#include "router/drivers/ztetest.h"

#include <QUrlQuery>

#include <functional>

namespace velmora::test {
namespace {

// Used twice: as the white list case's expected failure, and in the block loop to pick out that
// case, whose filter mode must stay as it was.
const QString whiteListText = QStringLiteral(
    "The router's MAC filter is set to \"White List\" mode. Velmora won't change it; switch it "
    "to Black List on the router to block devices from here.");

// The gateway applies the next rule change but resets the connection instead of answering it,
// as one does that restarts its web service after a change.
void resetAfterTheRuleChange(FakeZTEGateway& gateway) {
    // The same tag also names a data feed fetched with GET, so the method is checked too. Without
    // that check, reading the rule list could lose its answer as well, and the driver couldn't
    // find out whether the change was made.
    gateway.server().resetAfterHandling([](const HttpRequest& request) {
        return request.method == "POST" && request.query.contains("firewall_macfilter_m.lua");
    });
}

// The transport's own error, expected when the reply is lost and the rule list doesn't show the
// change either.
const RouterError connectionReset =
    RouterError::unreachable(QStringLiteral("Recv failure: Connection reset by peer"));

// One row of a table test. The rows are initialised by position, so a new field belongs at the
// end, with a default.
struct ChangeCase {
    const char* what;
    // Run last by prepare(), so what it sets overrides the clean state.
    std::function<void(FakeZTEGateway&)> script;
    // Empty means that the call must succeed.
    std::optional<RouterError> failure;
    // In the order sent. An empty list asserts that the driver posted no change.
    QStringList posts;
    QStringList rulesAfter;
    // Whether the failure is marked as coming after the gateway took the change.
    bool marked = false;
};

class ZTEBlockingTest : public ZTEGatewayTest {
protected:
    void SetUp() override {
        ZTEGatewayTest::SetUp();
        signIn();
    }

    // Each change post as "<settings|rule> <action> <values...>", without the page token.
    QStringList posts() const {
        QStringList list;
        for (const HttpRequest& post : gateway.changePosts()) {
            // The tag is in the URL's query, not in the posted form, so it is read from there.
            const QString tag =
                QUrlQuery(QString::fromUtf8(post.query)).queryItemValue(QStringLiteral("_tag"));
            QStringList words = {tag == QLatin1String("firewall_macfilter_m.lua")
                                     ? QStringLiteral("rule")
                                     : QStringLiteral("settings")};
            const auto fields = post.formFields();
            // The last field is the page token, which changeBody() puts at the end; it is left out
            // because expected strings can't know it. Field names are dropped too, so an expected
            // string fixes the values and their order.
            for (const auto& field : fields.mid(0, fields.size() - 1))
                words.append(field.second);
            list.append(words.join(u' '));
        }
        return list;
    }

    // A gateway signed in with its filter on in "Discard" mode, no rules and no faults, then
    // the case's script.
    void prepare(const ChangeCase& c) {
        gateway.rules.clear();
        gateway.macFilterEnabled = true;
        gateway.macFilterTarget = QStringLiteral("Discard");
        gateway.htmlRuleFeed = false;
        gateway.ignoresRuleChanges = false;
        gateway.refusedRuleName.reset();
        // The cases that end the session leave the gateway signed out, and the next case would
        // otherwise fail for that reason.
        if (!gateway.signedIn())
            signIn();
        // Comes after the sign-in, so that the posts and request numbers of a case count from the
        // driver call alone.
        gateway.server().clearRequests();
        c.script(gateway);
    }

    // The source address is given as the gateway holds it, so a rule the driver left alone keeps
    // its spelling, such as AA-00-00-00-00-20.
    QStringList ruleSummaries() const {
        QStringList list;
        for (const FakeZTEGateway::Rule& rule : gateway.rules)
            list.append(rule.name + u' ' + rule.type + u' ' + rule.src);
        return list;
    }

    // Gives aa:00:00:00:00:20, the address the expected posts and rules spell out.
    const QString mac = QStringLiteral("aa:00:00:00:%1:20").arg(QStringLiteral("00"));
    // Gives "Kid's phone", which becomes the rule name "CV Kidspho": the apostrophe and the space
    // are dropped first, then the first seven characters are kept. Cutting before dropping would
    // give "CV Kidsp".
    const QString name = QStringLiteral("Kid's %1").arg(QStringLiteral("phone"));
};

TEST_F(ZTEBlockingTest, BlockFollowsTheFilterAndTheRules) {
    // The -1 stands where a deletion has the rule's id, as a new rule has none yet.
    const QString addRule = QStringLiteral("rule Apply -1 CV Kidspho Route ALL aa:00:00:00:00:20");
    // The values after the id are the MAC filter's switch and mode, then the URL filter's switch
    // and mode. One post writes both filters, so the URL filter's current values have to be sent
    // along.
    const QString switchOn = QStringLiteral("settings Apply IGD.FWBASE1 1 Discard 1 Permit");
    // The session cases number the requests of a block with the filter on: the token page is 1,
    // the settings 3, the rules 5 and the post 7. A driver change that adds or drops a request
    // before the post moves these numbers. The case that ends at the post still expects it among
    // the posts, since it was sent, but expects no rule.
    const ChangeCase cases[] = {
        {"filter on, no rule",
         [](FakeZTEGateway&) {},
         std::nullopt,
         {addRule},
         {"CV Kidspho Route aa:00:00:00:00:20"}},
        {"filter off in Discard mode",
         [](FakeZTEGateway& g) { g.macFilterEnabled = false; },
         std::nullopt,
         {switchOn, addRule},
         {"CV Kidspho Route aa:00:00:00:00:20"}},
        {"filter off in another mode",
         [](FakeZTEGateway& g) {
             // A filter that is off may be moved from Permit to Discard, whereas the white list
             // case, with Permit and the filter on, must fail without a post.
             g.macFilterEnabled = false;
             g.macFilterTarget = "Permit";
         },
         std::nullopt,
         {switchOn, addRule},
         {"CV Kidspho Route aa:00:00:00:00:20"}},
        {"route rule present",
         [](FakeZTEGateway& g) { g.addRule("CV old", "Route", "AA-00-00-00-00-20"); },
         std::nullopt,
         {},
         {"CV old Route AA-00-00-00-00-20"}},
        {"white list",
         [](FakeZTEGateway& g) { g.macFilterTarget = "Permit"; },
         RouterError::unexpected(whiteListText),
         {},
         {}},
        {"another kind of rule is kept",
         [](FakeZTEGateway& g) { g.addRule("mine", "Bridge", "aa:00:00:00:00:20"); },
         std::nullopt,
         {addRule},
         {"mine Bridge aa:00:00:00:00:20", "CV Kidspho Route aa:00:00:00:00:20"}},
        {"another kind of rule is no proof of the block",
         [](FakeZTEGateway& g) {
             // This rule has the device's address but the wrong type. A driver that looked for the
             // address alone would take it for the block it had just asked for.
             g.addRule("mine", "Bridge", "aa:00:00:00:00:20");
             g.ignoresRuleChanges = true;
         },
         RouterError::unexpected(
             "The router accepted the request but the block rule didn't appear."),
         {addRule},
         {"mine Bridge aa:00:00:00:00:20"},
         true},
        // The gateway's answer is its word on the change, whatever it did: not marked.
        {"rule made, then answered with an error page",
         [](FakeZTEGateway& g) {
             // The request is handled first and just its answer is replaced, so the rule exists
             // although the driver reports a refusal. The page has no IF_ERRORSTR, which the
             // message words as "no reply".
             g.server().replyAfterHandling(
                 [](const HttpRequest& request) {
                     return FakeZTEGateway::isRuleChange(request, QStringLiteral("Apply"));
                 },
                 HttpResponse::text("<html><body>Internal Server Error</body></html>", 500));
         },
         RouterError::unexpected("The router refused the change (no reply)."),
         {addRule},
         {"CV Kidspho Route aa:00:00:00:00:20"}},
        {"rule name refused",
         [](FakeZTEGateway& g) { g.refusedRuleName = "CV Kidspho"; },
         RouterError::unexpected(
             "The router refused the change (ParameterError, OBJ_MACFILTER_ID.Name)."),
         {addRule},
         {}},
        {"session ends at the token page",
         [](FakeZTEGateway& g) { g.endSessionBeforeRequest(1); },
         RouterError::sessionExpired(),
         {},
         {}},
        {"session ends at the settings",
         [](FakeZTEGateway& g) { g.endSessionBeforeRequest(3); },
         RouterError::sessionExpired(),
         {},
         {}},
        {"session ends at the rules",
         [](FakeZTEGateway& g) { g.endSessionBeforeRequest(5); },
         RouterError::sessionExpired(),
         {},
         {}},
        {"session ends at the post",
         [](FakeZTEGateway& g) { g.endSessionBeforeRequest(7); },
         RouterError::sessionExpired(),
         {addRule},
         {}},
        {"rule feed is a login page",
         [](FakeZTEGateway& g) { g.htmlRuleFeed = true; },
         RouterError::unexpected("Couldn't read the router's MAC filter rules."),
         {},
         {}},
        // The post went once; the rule list, not the lost reply, tells whether it was made.
        {"reply to the rule lost, rule made", resetAfterTheRuleChange, std::nullopt, {addRule},
         {"CV Kidspho Route aa:00:00:00:00:20"}},
        {"reply to the rule lost, no rule",
         [](FakeZTEGateway& g) {
             // Neither an answer nor a rule comes back, so the driver returns the connection
             // error, marked because the post had already gone out.
             g.ignoresRuleChanges = true;
             resetAfterTheRuleChange(g);
         },
         connectionReset,
         {addRule},
         {},
         true},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        prepare(c);

        const std::optional<RouterError> failure = routerFailure(driver.block(mac, name));
        EXPECT_EQ(failure, c.failure);
        // Compared separately because equality of errors leaves the mark out: the marked cases
        // expect an error built without it.
        EXPECT_EQ(failure && failure->changeMayBeMade(), c.marked);

        EXPECT_EQ(posts(), c.posts);
        EXPECT_EQ(ruleSummaries(), c.rulesAfter);
        const bool whiteList = c.failure == RouterError::unexpected(whiteListText);
        // A block that reports success with the filter off would have no effect, so success
        // requires the switch to be on.
        EXPECT_TRUE(gateway.macFilterEnabled || c.failure);
        // The white list case must keep Permit. The others end in Discard, including the one that
        // started in Permit with the filter off.
        EXPECT_EQ(gateway.macFilterTarget, whiteList ? "Permit" : "Discard");
        // The URL filter shares the settings post and must come through it unchanged.
        EXPECT_EQ(gateway.urlFilterEnabled, "1");
        EXPECT_EQ(gateway.urlFilterTarget, "Permit");
    }
}

TEST_F(ZTEBlockingTest, ABlockOnAFilterThatIsOnMakesNineRequests) {
    runTask(driver.block(mac, name));
    // The rule post is the seventh request, so two are left for reading the rules back.
    EXPECT_EQ(gateway.server().requests().size(), 9);
    // Asked after the count, since it makes requests of its own.
    EXPECT_EQ(runTask(driver.blockedMACs()), QSet<QString>{mac});
}

TEST_F(ZTEBlockingTest, UnblockDeletesOnlyTheRouteRulesOfTheDevice) {
    const QString other = QStringLiteral("aa:00:00:00:00:21");
    const ChangeCase cases[] = {
        {"two route rules and the user's own",
         [&](FakeZTEGateway& g) {
             // Ids follow the order of adding, so the two rules to delete are IGD.FWMAC1 and
             // IGD.FWMAC3. The first spells the address differently and must still match; the
             // Bridge rule has the same address but isn't a route rule, and the last belongs to
             // another device.
             g.addRule("CV a", "Route", "AA-00-00-00-00-20");
             g.addRule("mine", "Bridge", "aa:00:00:00:00:20");
             g.addRule("CV b", "IPv6Route", "aa:00:00:00:00:20");
             g.addRule("CV other", "Route", other);
         },
         std::nullopt,
         {"rule Delete IGD.FWMAC1 CV a Route ALL aa:00:00:00:00:20",
          "rule Delete IGD.FWMAC3 CV b IPv6Route ALL aa:00:00:00:00:20 :::::"},
         {"mine Bridge aa:00:00:00:00:20", "CV other Route aa:00:00:00:00:21"}},
        {"no rule", [](FakeZTEGateway&) {}, std::nullopt, {}, {}},
        {"rule stays",
         [](FakeZTEGateway& g) {
             g.addRule("CV a", "Route", "aa:00:00:00:00:20");
             // The gateway accepts the deletion but keeps the rule, so the driver has to notice it
             // by reading the list again.
             g.ignoresRuleChanges = true;
         },
         RouterError::unexpected("The router still lists a block rule for this device."),
         {"rule Delete IGD.FWMAC1 CV a Route ALL aa:00:00:00:00:20"},
         {"CV a Route aa:00:00:00:00:20"}},
        {"session ends at the rules",
         [](FakeZTEGateway& g) {
             g.addRule("CV a", "Route", "aa:00:00:00:00:20");
             // An unblock doesn't need the filter settings, so its steps come two requests earlier
             // than in a block: the rules at 3 and the post at 5.
             g.endSessionBeforeRequest(3);
         },
         RouterError::sessionExpired(),
         {},
         {"CV a Route aa:00:00:00:00:20"}},
        {"session ends at the post",
         [](FakeZTEGateway& g) {
             g.addRule("CV a", "Route", "aa:00:00:00:00:20");
             g.endSessionBeforeRequest(5);
         },
         RouterError::sessionExpired(),
         {"rule Delete IGD.FWMAC1 CV a Route ALL aa:00:00:00:00:20"},
         {"CV a Route aa:00:00:00:00:20"}},
        {"rule feed is a login page",
         [](FakeZTEGateway& g) { g.htmlRuleFeed = true; },
         RouterError::unexpected("Couldn't read the router's MAC filter rules."),
         {},
         {}},
        {"reply to the deletion lost, rule gone",
         [](FakeZTEGateway& g) {
             g.addRule("CV a", "Route", "aa:00:00:00:00:20");
             // The helper doesn't look at the action, so it also catches a deletion.
             resetAfterTheRuleChange(g);
         },
         std::nullopt,
         {"rule Delete IGD.FWMAC1 CV a Route ALL aa:00:00:00:00:20"},
         {}},
        {"reply to the deletion lost, rule stays",
         [](FakeZTEGateway& g) {
             g.addRule("CV a", "Route", "aa:00:00:00:00:20");
             g.ignoresRuleChanges = true;
             resetAfterTheRuleChange(g);
         },
         connectionReset,
         {"rule Delete IGD.FWMAC1 CV a Route ALL aa:00:00:00:00:20"},
         {"CV a Route aa:00:00:00:00:20"}},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        prepare(c);

        EXPECT_EQ(routerFailure(driver.unblock(mac)), c.failure);

        EXPECT_EQ(posts(), c.posts);
        EXPECT_EQ(ruleSummaries(), c.rulesAfter);
        // Unblocking must leave the filter on even when no rule remains, because it is shared by
        // the rules of other devices.
        EXPECT_TRUE(gateway.macFilterEnabled);
    }
}

TEST_F(ZTEBlockingTest, ReadsOnTheirOwnReportAnEndedSessionAsWhatTheyCouldNotRead) {
    // Nothing signs in again, so the session stays ended for the three calls. Here they give an
    // unexpected error, where block() and unblock() give sessionExpired().
    gateway.endSessionBeforeRequest(1);
    EXPECT_EQ(routerFailure(driver.readFilterGlobals()),
              RouterError::unexpected("Couldn't read the router's filter settings."));
    EXPECT_EQ(routerFailure(driver.readMacRules()),
              RouterError::unexpected("The router ended the session."));
    EXPECT_EQ(routerFailure(driver.blockedMACs()),
              RouterError::unexpected("Couldn't read the router's filter settings."));
}

TEST_F(ZTEBlockingTest, SetMacFilterWritesTheSwitchWithTheGivenSettingsAndReadsNothingBack) {
    ZTERouter::FilterGlobals globals = runTask(driver.readFilterGlobals());
    EXPECT_EQ(globals, (ZTERouter::FilterGlobals{"IGD.FWBASE1", true, "Discard", "1", "Permit"}));
    // Differs from what the gateway holds, so the post shows that the given settings are written
    // and not freshly read ones.
    globals.macTarget = QStringLiteral("Permit");
    gateway.server().clearRequests();

    // The first argument decides the switch: globals still says the filter is on, yet the post
    // carries 0.
    runTask(driver.setMacFilter(false, globals));

    EXPECT_EQ(posts(), QStringList{"settings Apply IGD.FWBASE1 0 Permit 1 Permit"});
    // Reading the settings back would raise this count.
    EXPECT_EQ(gateway.server().requests().size(), 3);
    EXPECT_FALSE(gateway.macFilterEnabled);
}

// Letters, digits, "-", "_" and "." stay, and at most seven characters follow "CV ". When nothing
// is left, "device" takes their place. The emoji is two UTF-16 units in a QString, and both have
// to go.
TEST(ZTEBlockingRulesTest, BlockRuleNamesKeepASCIIWordCharactersOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"test", "CV test"},
        {"Unknown device", "CV Unknown"},
        {"Galaxy-A07", "CV Galaxy-"},
        {"B12-livingroom-tab", "CV B12-liv"},
        {"", "CV device"},
        {"Ωмега ü", "CV device"},
        {"é_x.y!\U0001F600z", "CV _x.yz"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(ZTERouter::blockRuleName(QString::fromUtf8(name)), QString::fromUtf8(expected))
            << name;
}

// Values are encoded as UTF-8 bytes: a space becomes %20 and not "+", a colon %3A and é %C3%A9,
// while -_.!~*'() stay as they are. Field names and the token go in as given, and the fields keep
// their order.
TEST(ZTEBlockingRulesTest, ChangeBodiesEncodeValuesOnlyAndEndWithTheToken) {
    const RouterForm fields = {{"OBJ_MACFILTER_ID._OBJ_InstID", "-1"},
                               {"OBJ_MACFILTER_ID.Name", "CV test"},
                               {"OBJ_MACFILTER_ID.SrcMacAddr", "02:00:00:00:00:01"},
                               {"X", "-_.!~*'()é&="}};
    EXPECT_EQ(ZTERouter::changeBody("Apply", fields, "t&k"),
              "IF_ACTION=Apply&OBJ_MACFILTER_ID._OBJ_InstID=-1&OBJ_MACFILTER_ID.Name=CV%20test"
              "&OBJ_MACFILTER_ID.SrcMacAddr=02%3A00%3A00%3A00%3A00%3A01"
              "&X=-_.!~*'()%C3%A9%26%3D&_sessionTOKEN=t&k");
}

// The escapes are turned into bytes before decoding, so \xc3\xa9 gives one character and the stray
// \xff gives U+FFFD. An empty value, one without escapes, or an assignment without spaces around
// "=" gives no token; a missing semicolon does no harm.
TEST(ZTEBlockingRulesTest, PostTokenIsTheLastAssignmentReadAsUTF8) {
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {R"(_sessionTmpToken = "\x61\x62"; _sessionTmpToken = "\x63\xc3\xa9";)",
         QString::fromUtf8("cé")},
        {R"(_sessionTmpToken = "\x41\xff")", QString::fromUtf8("A\uFFFD")},
        {R"(_sessionTmpToken = "";)", std::nullopt},
        {R"(_sessionTmpToken = "abc";)", std::nullopt},
        {R"(_sessionTmpToken="\x41";)", std::nullopt},
        {"<html>login</html>", std::nullopt},
    };
    for (const auto& [page, expected] : cases)
        EXPECT_EQ(ZTERouter::parsePostToken(QString::fromUtf8(page)), expected) << page;
}

// Success depends on IF_ERRORSTR alone: SUCC there wins even when a parameter is named, and SUCC
// in IF_ERRORPARAM doesn't excuse "Full". An empty error text counts as no reply, with the
// parameter added behind it.
TEST(ZTEBlockingRulesTest, ChangeRepliesAreJudgedByTheirErrorText) {
    const std::pair<const char*, std::optional<RouterError>> cases[] = {
        {"<IF_ERRORSTR>SUCC</IF_ERRORSTR><IF_ERRORPARAM>Name</IF_ERRORPARAM>", std::nullopt},
        {"<IF_ERRORSTR>SessionTimeout</IF_ERRORSTR>", RouterError::sessionExpired()},
        {"<html>ok</html>", RouterError::unexpected("The router refused the change (no reply).")},
        {"<IF_ERRORSTR>Full</IF_ERRORSTR><IF_ERRORPARAM>SUCC</IF_ERRORPARAM>",
         RouterError::unexpected("The router refused the change (Full).")},
        {"<IF_ERRORSTR></IF_ERRORSTR><IF_ERRORPARAM>Name\n</IF_ERRORPARAM>",
         RouterError::unexpected("The router refused the change (no reply, Name\n).")},
    };
    for (const auto& [reply, expected] : cases)
        EXPECT_EQ(ZTERouter::changeReplyError(QString::fromUtf8(reply)), expected) << reply;
}

TEST(ZTEBlockingRulesTest, RuleFeedsGiveRulesWithValidSourcesOrNothingWhenUnreadable) {
    using P = FakeZTEGateway::Parameters;
    // The first rule has its name in two forms, and the prefixed one must win; its address has
    // just the bare form, which must then be used. The second rule is dropped because its source
    // isn't an address.
    const QString feed = FakeZTEGateway::feed({
        P{{"OBJ_MACFILTER_ID._OBJ_InstID", "I1"},
          {"OBJ_MACFILTER_ID.Name", "a"},
          {"Name", "bare loses"},
          {"OBJ_MACFILTER_ID.Type", "Route"},
          {"SrcMacAddr", "AA-BB-CC-DD-EE-FF"}},
        P{{"_OBJ_InstID", "I2"}, {"SrcMacAddr", "nonsense"}},
    });
    EXPECT_EQ(ZTERouter::parseMacRules(feed),
              (QList<ZTERouter::MacRule>{{"I1", "a", "Route", "", "aa:bb:cc:dd:ee:ff", ""}}));
    // An empty list says that the gateway has no rules, while nullopt says that they couldn't be
    // read. Mixing them up would let an unblock report success on an unreadable feed.
    EXPECT_EQ(ZTERouter::parseMacRules(FakeZTEGateway::feed({})), QList<ZTERouter::MacRule>{});
    // XML allows nothing before its declaration, so a strict parser would refuse the leading
    // newline that has to be accepted here.
    EXPECT_EQ(ZTERouter::parseMacRules(QStringLiteral("\n<?xml version=\"1.0\"?>\n") +
                                       FakeZTEGateway::feed({}) + u'\n'),
              QList<ZTERouter::MacRule>{});
    // A name the gateway left unescaped spoils no more than its own value.
    QString unescaped = feed;
    unescaped.replace(QStringLiteral("<ParaValue>a</ParaValue>"),
                      QStringLiteral("<ParaValue>a & b</ParaValue>"));
    EXPECT_EQ(ZTERouter::parseMacRules(unescaped),
              (QList<ZTERouter::MacRule>{{"I1", "a & b", "Route", "", "aa:bb:cc:dd:ee:ff", ""}}));
    // Ends inside the first rule. A feed broken off must count as unreadable and not as a shorter
    // list.
    const QString cut = feed.left(feed.indexOf(QStringLiteral("</Instance>")));
    // The error reply has a root element and a SUCC in it, yet it holds no rule list and must not
    // pass for an empty one.
    for (const QString& unreadable :
         {QString(), QStringLiteral("<html><body><br></body></html>"),
          QStringLiteral("SessionGone"), QStringLiteral("<html><body><h1>500</h1></body></html>"),
          QStringLiteral("<ajax_response_xml_root><IF_ERRORSTR>ParameterError</IF_ERRORSTR>"
                         "<IF_ERRORPARAM>SUCC</IF_ERRORPARAM></ajax_response_xml_root>"),
          cut})
        EXPECT_EQ(ZTERouter::parseMacRules(unreadable), std::nullopt) << unreadable.toStdString();
}

}  // namespace
}  // namespace velmora::test
