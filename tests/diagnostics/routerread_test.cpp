/*
 * Tests the command that signs in to the router, reads the menu pages named on the command line
 * with the feeds they mention, and saves the answers in a folder. One plain test checks how feed
 * names are found in a page's text. The others run the command against the fixture's router and
 * compare what it leaves behind: printed lines, files on disk and the ordered requests. Signing in
 * takes the first five requests, so checks of page requests start at the sixth.
 */
#include "diagnostics/routerread.h"

#include "diagnostics/menupagefeeds.h"
#include "router/diagnosticpages.h"
#include "gatewaymodetest.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace velmora::test {
namespace {

// Names come from _tag= and from "area" values, with or without a space before the colon. The
// result is sorted, not in page order: wlan_b.lua is found first but comes last, and A1.lua leads
// because capitals sort before small letters. The area plain.lua lacks the _m.lua ending and is
// dropped, as is bad-name.lua with its hyphen.
TEST(MenuPageFeeds, TakesFeedsAndAreasOnceInOrder) {
    const QString page = jsonText(
        "loadData(\"/?_type=menuData&_tag=wlan_b.lua\"); _tag=area_m.lua _tag=wlan_b.lua\n"
        "{\"area\": \"area_m.lua\"} {\"area\" : \"other_m.lua\"} {\"area\":\"plain.lua\"} "
        "_tag=bad-name.lua _tag=A1.lua");
    EXPECT_EQ(menuPageFeeds(page), (QStringList{QStringLiteral("A1.lua"), QStringLiteral("area_m.lua"),
                                                QStringLiteral("other_m.lua"), QStringLiteral("wlan_b.lua")}));
    EXPECT_EQ(menuPageFeeds(QString()), QStringList{});
}

class RouterReadTest : public ZTEModeTest {
protected:
    QStringList run(QStringList tags, bool routerAnswers = true) {
        runTask(runRouterReadCommand(std::move(tags), gatewayServices(routerAnswers), printer()));
        return lines;
    }

    QString folder() const { return appSupportPath() + QStringLiteral("/router-diagnostics"); }
    QStringList savedFiles() const { return QDir(folder()).entryList(QDir::Files, QDir::Name); }
    // A file that cannot be opened gives an empty string, just as an empty file does, so a check
    // that some text is absent also needs the file list checked.
    QString saved(const QString& name) const {
        QFile file(folder() + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

// The heading's literal is split after \x9c because the following b is a hex digit and would be
// read as part of the escape.
TEST_F(RouterReadTest, SavesEachPageWithItsFeedsAndFragmentsBesideEarlierFiles) {
    // A page outside ASCII, naming a feed twice and an area feed whose data request fails.
    const QString status = jsonText(
        "<h1>\xc3\x9c" "bersicht</h1><script>var _sessionTmpToken = \"\\x41\\x42\";\n"
        "loadData(\"/?_type=menuData&_tag=wlan_status_lua.lua\");\n"
        "var areas = [{\"area\": \"port_m.lua\"}, {\"area\": \"lan_m.lua\"}]; _tag=lan_m.lua</script>");
    router->menuPages.insert(QStringLiteral("statusPage"), status);
    router->menuPages.insert(QStringLiteral("emptyPage"), jsonText("<p>nothing</p>"));
    router->fragments.insert({QStringLiteral("statusPage"), QStringLiteral("lan_m.lua")}, jsonText("<div>lan</div>"));
    router->fragments.insert({QStringLiteral("statusPage"), QStringLiteral("port_m.lua")}, jsonText("<div>port</div>"));
    router->feeds.insert(QStringLiteral("lan_m.lua"), jsonText("<r>var sess_token = \"leaked\";</r>"));
    // Resets go by tag: the data request for port_m.lua fails, while its fragment, requested under
    // the tag statusPage, is still served.
    router->resetTags = {QStringLiteral("port_m.lua"), QStringLiteral("brokenPage")};
    // Files of an earlier run: one stays, one of the same name is replaced.
    ASSERT_TRUE(QDir().mkpath(folder()));
    for (const char* name : {"read_view_oldPage.html", "read_view_emptyPage.html"}) {
        QFile old(folder() + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier run");
    }

    // brokenPage stands between two good pages to show that a failed page does not end the run: it
    // prints no line and leaves no file, and emptyPage is still read.
    run({QStringLiteral("statusPage"), QStringLiteral("brokenPage"), QStringLiteral("emptyPage")});

    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("statusPage -> %1 bytes; feeds: lan_m.lua, port_m.lua, wlan_status_lua.lua")
                             .arg(status.toUtf8().size()),
                         QStringLiteral("emptyPage -> 14 bytes; feeds: "),
                     }));
    // Makes sure the printed size can tell bytes from characters: the heading's first letter is
    // two bytes in UTF-8 but one QChar.
    EXPECT_GT(status.toUtf8().size(), status.size());
    // port_m.lua has no data file because that request failed. wlan_status_lua.lua has no fragment
    // because the page names it by tag and not as an area.
    EXPECT_EQ(savedFiles(), (QStringList{
                                QStringLiteral("read_data_statusPage__lan_m.lua"),
                                QStringLiteral("read_data_statusPage__wlan_status_lua.lua"),
                                QStringLiteral("read_frag_statusPage__lan_m.lua"),
                                QStringLiteral("read_frag_statusPage__port_m.lua"),
                                QStringLiteral("read_view_emptyPage.html"),
                                QStringLiteral("read_view_oldPage.html"),
                                QStringLiteral("read_view_statusPage.html"),
                            }));
    EXPECT_EQ(saved(QStringLiteral("read_view_oldPage.html")), QStringLiteral("earlier run"));
    EXPECT_EQ(saved(QStringLiteral("read_view_emptyPage.html")), QStringLiteral("<p>nothing</p>"));
    EXPECT_EQ(saved(QStringLiteral("read_frag_statusPage__port_m.lua")), QStringLiteral("<div>port</div>"));
    EXPECT_EQ(saved(QStringLiteral("read_data_statusPage__wlan_status_lua.lua")),
              router->feeds.value(QStringLiteral("wlan_status_lua.lua")));
    // Tokens are masked in what is kept.
    EXPECT_TRUE(saved(QStringLiteral("read_view_statusPage.html")).contains(QStringLiteral("_sessionTmpToken = \"(hidden)\"")));
    EXPECT_FALSE(saved(QStringLiteral("read_data_statusPage__lan_m.lua")).contains(QStringLiteral("leaked")));

    // A reset request may be sent twice: the transport retries it once.
    QStringList sent = targets().mid(5);
    // std::unique drops only neighbouring repeats, which is what a retry produces. The same
    // request sent again later would stay in the list and fail the comparison.
    sent.erase(std::unique(sent.begin(), sent.end()), sent.end());
    EXPECT_EQ(sent, (QStringList{
                                    QStringLiteral("GET /?_type=menuView&_tag=statusPage&Menu3Location=0"),
                                    QStringLiteral("GET /?_type=menuData&_tag=lan_m.lua"),
                                    QStringLiteral("GET /?_type=menuView&_tag=statusPage&_area=lan_m.lua"),
                                    QStringLiteral("GET /?_type=menuData&_tag=port_m.lua"),
                                    QStringLiteral("GET /?_type=menuView&_tag=statusPage&_area=port_m.lua"),
                                    QStringLiteral("GET /?_type=menuData&_tag=wlan_status_lua.lua"),
                                    QStringLiteral("GET /?_type=menuView&_tag=brokenPage&Menu3Location=0"),
                                    QStringLiteral("GET /?_type=menuView&_tag=emptyPage&Menu3Location=0"),
                                    QStringLiteral("POST /?_type=loginData&_tag=logout_entry"),
                                }));
    EXPECT_EQ(router->signIns(), 1);
    EXPECT_EQ(router->signOuts(), 1);
    expectNoSecretsShown();
}

// Sent raw, each & would start another parameter and the # would cut off the rest, so the tag has
// to be percent-encoded into a single value.
TEST_F(RouterReadTest, ATagFromTheCommandLineStaysOneTagValue) {
    const QString tag = jsonText("x&_type=loginData&_tag=logout_entry#y");
    run({tag});

    EXPECT_EQ(lines, QStringList{tag + QStringLiteral(" -> 0 bytes; feeds: ")});
    EXPECT_EQ(targets().mid(5, 1),
              QStringList{QStringLiteral("GET /?_type=menuView&_tag=x%26_type%3DloginData%26_tag%3Dlogout_entry%23y"
                                         "&Menu3Location=0")});
    // The one logout is the mode's own, after the page.
    EXPECT_EQ(router->signOuts(), 1);
    // In the file name & becomes _ and = becomes -, while # stays. The double underscore is the
    // replaced & followed by the one that begins _type.
    EXPECT_EQ(savedFiles(),
              QStringList{QStringLiteral("read_view_x__type-loginData__tag-logout_entry#y.html")});
}

TEST_F(RouterReadTest, WithoutTagsSignsInAndOutOnly) {
    run({});
    EXPECT_EQ(lines, QStringList{});
    EXPECT_EQ(router->signIns(), 1);
    EXPECT_EQ(router->signOuts(), 1);
    // Five requests to sign in and one to sign out.
    EXPECT_EQ(targets().size(), 6);
    EXPECT_TRUE(QDir(folder()).exists());
}

TEST_F(RouterReadTest, AFailedSignInEndsTheRunWithoutASignOut) {
    router->password = QStringLiteral("other-%1").arg(1);
    run({QStringLiteral("statusPage")});
    EXPECT_EQ(lines, QStringList{QStringLiteral("login failed: ") +
                                 RouterError::wrongPassword(QStringLiteral("The user name or password is wrong."))
                                     .description()});
    EXPECT_EQ(targets().filter(QStringLiteral("menuView")), QStringList{});
    EXPECT_EQ(targets().filter(QStringLiteral("logout")), QStringList{});
    // The folder is made after a successful sign-in, so a failed one leaves nothing on disk, while
    // the run without tags above does create it.
    EXPECT_FALSE(QDir(folder()).exists());
}

}  // namespace
}  // namespace velmora::test
