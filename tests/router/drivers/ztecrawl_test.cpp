/*
 * Checks the walk that saves a gateway's pages for diagnosis. From the start page it follows the
 * menu pages named there and on later pages, loads the data feeds they mention, and writes what it
 * gets to files in the diagnostics folder. The tests script pages as short texts holding the
 * markers the walk looks for, then compare the returned count, the file names and the requests.
 */
#include "router/diagnosticpages.h"
#include "router/drivers/ztetest.h"

#include <QDir>

namespace velmora::test {
namespace {

class ZTECrawlTest : public ZTEGatewayTest {
protected:
    // Every saved page's text, one after another.
    static QString savedText() {
        QString all;
        for (const QString& file : diagnosticFiles())
            all += diagnosticPage(file);
        return all;
    }
};

TEST_F(ZTECrawlTest, WalksMenuPagesBreadthFirstAndLoadsEachFeedOnce) {
    // Links come in two forms, with either kind of quote and with spaces. resetRouter is linked
    // here but missing from the expected requests, as is the REBOOT feed below.
    gateway.startPage = QStringLiteral(
        "<script>var loginData; MenuPage = \"statusMgr\"; openLink('lanDevInfo');"
        " openLink( \"resetRouter\" );</script>");
    // openLink counts on the start page alone, so notFollowed is not requested, while MenuPage is
    // followed at any depth: statusMgr leads to deepPage and that to filterCriteria. Two pages
    // name the wlan_status feed, which is loaded once and filed under the first.
    gateway.menuPages = {
        {"statusMgr",
         "_tag=wlan_status_lua.lua _tag=devmgr_REBOOT_lua.lua MenuPage = \"deepPage\" "
         "openLink('notFollowed')"},
        {"localNetStatus", "_tag=accessdev_ssiddev_lua.lua _tag=wlan_status_lua.lua"},
        {"deepPage", "MenuPage=\"filterCriteria\" MenuPage = \"statusMgr\" _tag=deep_lua.lua"},
        {"notFollowed", "never asked"},
    };
    signIn();
    QDir().mkpath(diagnosticsFolderPath());
    // Left by an earlier run; the new walk must remove it.
    saveDiagnosticPage(QStringLiteral("stale.html"), QStringLiteral("from before"));

    // Thirteen requests give nine files: the four menu pages that have no text above leave none.
    EXPECT_EQ(runTask(driver.saveDiagnosticPages()), 9);

    EXPECT_EQ(diagnosticFiles(),
              (QStringList{
                  "data_deepPage__deep_lua.lua", "data_filterCriteria__firewall_macfilter_m.lua",
                  "data_localNetStatus__accessdev_ssiddev_lua.lua",
                  "data_statusMgr__wlan_status_lua.lua", "home.html", "view_deepPage.html",
                  "view_filterCriteria.html", "view_localNetStatus.html", "view_statusMgr.html"}));
    // A page's feeds come right after it, but deepPage, found on the second request, waits until
    // the pages already queued are done.
    EXPECT_EQ(targets(),
              (QStringList{"GET /", "GET /?_type=menuView&_tag=statusMgr&Menu3Location=0",
                           "GET /?_type=menuData&_tag=wlan_status_lua.lua",
                           "GET /?_type=menuView&_tag=lanDevInfo&Menu3Location=0",
                           "GET /?_type=menuView&_tag=localNetStatus&Menu3Location=0",
                           "GET /?_type=menuData&_tag=accessdev_ssiddev_lua.lua",
                           "GET /?_type=menuView&_tag=wlanClientStat&Menu3Location=0",
                           "GET /?_type=menuView&_tag=homePage&Menu3Location=0",
                           "GET /?_type=menuView&_tag=localNetLanDev&Menu3Location=0",
                           "GET /?_type=menuView&_tag=deepPage&Menu3Location=0",
                           "GET /?_type=menuData&_tag=deep_lua.lua",
                           "GET /?_type=menuView&_tag=filterCriteria&Menu3Location=0",
                           "GET /?_type=menuData&_tag=firewall_macfilter_m.lua"}));
    // The filter page's token is kept out of the file, like every token the gateway gave.
    const QString saved = savedText();
    EXPECT_TRUE(saved.contains(QStringLiteral("_sessionTmpToken = \"(hidden)\"")));
    for (const QString& token : gateway.issuedTokens())
        EXPECT_FALSE(saved.contains(token)) << token.toStdString();
    EXPECT_TRUE(driver.isLoggedIn());
}

TEST_F(ZTECrawlTest, StopsAtExactlyTheLimit) {
    QString bigPage;
    // More feeds than fit: the start page and the big page take two of the 150 places, leaving 148
    // for feed0 to feed147.
    for (int i = 0; i < 200; ++i)
        bigPage += QStringLiteral("_tag=feed%1_lua.lua\n").arg(i);
    gateway.startPage = QStringLiteral("loginData MenuPage = \"big\"");
    gateway.menuPages = {{"big", bigPage}, {"statusMgr", "more"}};
    signIn();

    EXPECT_EQ(runTask(driver.saveDiagnosticPages()), ZTERouter::maximumSavedPages);

    EXPECT_EQ(diagnosticFiles().size(), 150);
    // Equal to the number of files, so the walk stops before asking for a page it couldn't save.
    EXPECT_EQ(gateway.server().requests().size(), 150);
    EXPECT_TRUE(diagnosticFiles().contains(QStringLiteral("data_big__feed147_lua.lua")));
    EXPECT_FALSE(diagnosticFiles().contains(QStringLiteral("data_big__feed148_lua.lua")));
}

TEST_F(ZTECrawlTest, AStartPageThatCannotBeFetchedLeavesAnEmptyFolder) {
    FakeHttpServer unreachable;
    // Drops every connection, so not even the start page arrives.
    unreachable.setFallback([](const HttpRequest&) { return HttpResponse::reset(); });
    ZTERouter cutOff(unreachable.client(), clock);
    QDir().mkpath(diagnosticsFolderPath());
    saveDiagnosticPage(QStringLiteral("stale.html"), QStringLiteral("from before"));

    EXPECT_EQ(runTask(cutOff.saveDiagnosticPages()), 0);

    // The old file is gone although nothing was saved, so clearing the folder can't wait for the
    // first page.
    EXPECT_EQ(diagnosticFiles(), QStringList{});
}

}  // namespace
}  // namespace velmora::test
