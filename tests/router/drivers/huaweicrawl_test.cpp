// Saving a Huawei gateway's pages for support, against the fake gateway.

#include "router/diagnosticpages.h"
#include "router/drivers/huaweirouter.h"
#include "support/drivertest.h"
#include "support/fakehuaweigateway.h"
#include "support/qtprinters.h"
#include "support/runtask.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::FakeHuaweiGateway;
using test::HttpRequest;
using test::runTask;

// Runs the driver's page crawl against the fake gateway and judges it from two sides: the requests
// the server logged, in order, and the files left in the diagnostics folder. Each test first
// shapes the fake's pages, links or faults, then runs saveDiagnosticPages() and compares its count
// with both. The driver is signed in before each test, because a gateway without a session answers
// with its login page.
class HuaweiCrawlTest : public test::DriverTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        runTask(driver.signIn(gateway.user, gateway.password));
        // Drops the sign-in's own requests, so requestedPaths() holds the crawl alone and can be
        // compared as a whole list.
        gateway.server().clearRequests();
    }

    QByteArrayList requestedPaths() const {
        QByteArrayList paths;
        for (const HttpRequest& request : gateway.server().requests())
            paths.append(request.path);
        return paths;
    }

    // Must stay declared before the driver, whose initializer calls gateway.client(); members are
    // built in this order and destroyed in reverse.
    FakeHuaweiGateway gateway;
    HuaweiRouter driver{gateway.client()};
};

TEST_F(HuaweiCrawlTest, SavesSeedsAndTheSafePagesTheyLinkToBreadthFirst) {
    // One link has a leading slash and the other has none; both name the same kind of page. The
    // second leads to a page that is already a seed, and the WAN page links back here, so a crawl
    // that forgot what it had queued would ask twice.
    gateway.pages["/html/ssmp/deviceinfo/deviceinfo.asp"] =
        "<a href=\"/html/bbsp/wan/wan.asp\"> <a href='html/amp/wlaninfo/wlaninfo.asp'>";
    gateway.pages["/html/bbsp/wan/wan.asp"] = "<a href=\"/html/ssmp/deviceinfo/deviceinfo.asp\">";
    gateway.pages["/html/amp/common/getwlanstainfo.asp"] =
        "<a href=\"html/bbsp/wan/wan.asp\"><a href=\"/html/ssmp/Reboot/reboot.asp\">"
        "<a href=\"/html/ssmp/cfgfile/BackUp.asp\">";

    const int saved = runTask(driver.saveDiagnosticPages());

    // The start page's menu adds the Ethernet, filter and management pages; its link to the
    // reset page is never followed.
    const QByteArrayList expected = {
        "/index.asp",
        "/html/bbsp/common/GetLanUserDevInfo.asp",
        "/html/bbsp/userdevinfo/userdevinfo.asp",
        "/html/amp/wlaninfo/wlaninfo.asp",
        "/html/amp/common/getwlanstainfo.asp",
        "/html/ssmp/deviceinfo/deviceinfo.asp",
        "/html/amp/ethinfo/ethinfo.asp",
        "/html/bbsp/ipincoming/ipincoming.asp",
        "/html/ssmp/accoutcfg/ontmngt.asp",
        "/html/bbsp/wan/wan.asp",
    };
    // The order shows the breadth-first walk: six seeds, then the three pages from the start
    // page's menu, then the WAN page, which only later seeds link to.
    EXPECT_EQ(requestedPaths(), expected);
    EXPECT_EQ(saved, expected.size());
    EXPECT_EQ(diagnosticFiles().size(), expected.size());
    EXPECT_TRUE(diagnosticFiles().contains("index.asp"));
    EXPECT_TRUE(diagnosticFiles().contains("html__amp__wlaninfo__wlaninfo.asp"));
    EXPECT_EQ(diagnosticPage("html__bbsp__wan__wan.asp"),
              "<a href=\"/html/ssmp/deviceinfo/deviceinfo.asp\">");
}

TEST_F(HuaweiCrawlTest, LoginPagesAndFailuresAreNeitherSavedNorCounted) {
    // The password field marks this as the login page, so the link inside it must not be followed
    // either.
    gateway.pages["/html/bbsp/userdevinfo/userdevinfo.asp"] =
        "<input id=\"txt_Password\"> <a href=\"/html/hidden/behind_login.asp\">";
    gateway.faults["/html/amp/common/getwlanstainfo.asp"] = FakeHuaweiGateway::Fault::reset;

    const int saved = runTask(driver.saveDiagnosticPages());

    EXPECT_EQ(saved, diagnosticFiles().size());
    EXPECT_FALSE(diagnosticFiles().contains("html__bbsp__userdevinfo__userdevinfo.asp"));
    EXPECT_FALSE(diagnosticFiles().contains("html__amp__common__getwlanstainfo.asp"));
    EXPECT_FALSE(requestedPaths().contains("/html/hidden/behind_login.asp"));
}

TEST_F(HuaweiCrawlTest, NothingReadableLeavesAnEmptyFolder) {
    resetDiagnosticsFolder();
    // A file left by an earlier run must go even when the new run saves nothing.
    saveDiagnosticPage(QStringLiteral("old.asp"), QStringLiteral("from an earlier run"));
    // Every request failing: nothing listens on the discard port.
    auto http = std::make_unique<RouterHTTP>(QStringLiteral("127.0.0.1"), false);
    ASSERT_TRUE(http->connectToLoopbackPortForTests(9));
    HuaweiRouter unreachable(std::move(http));

    EXPECT_EQ(runTask(unreachable.saveDiagnosticPages()), 0);
    EXPECT_TRUE(diagnosticFiles().isEmpty());

    // Every page the login page: the session is gone.
    runTask(driver.signOut());
    // Without this the sign-out's requests would be counted with the crawl's below.
    gateway.server().clearRequests();

    EXPECT_EQ(runTask(driver.saveDiagnosticPages()), 0);
    EXPECT_TRUE(diagnosticFiles().isEmpty());
    // The six seeds are still requested, but login pages add no links to follow.
    EXPECT_EQ(requestedPaths().size(), 6);
}

TEST_F(HuaweiCrawlTest, StopsAtExactly120Pages) {
    // A chain of pages, each linking to the next and back to the start page.
    for (int page = 1; page <= 200; ++page)
        gateway.pages["/html/chain/p" + QByteArray::number(page) + ".asp"] =
            "<a href=\"/index.asp\"><a href=\"/html/chain/p" + QByteArray::number(page + 1) +
            ".asp\">";
    gateway.startPageExtra = "<a href=\"/html/chain/p1.asp\">";
    const int saved = runTask(driver.saveDiagnosticPages());

    EXPECT_EQ(saved, 120);
    EXPECT_EQ(diagnosticFiles().size(), 120);
    EXPECT_EQ(requestedPaths().size(), 120);
    // Nine pages come before the chain: the seeds and the start page's menu.
    EXPECT_EQ(requestedPaths().last(), "/html/chain/p111.asp");
}

TEST_F(HuaweiCrawlTest, SavedPagesHoldNoToken) {
    // Offers the token addresses on a page the crawl surely reads, so their absence from the
    // requests below means they were refused, not merely never found.
    gateway.startPageExtra =
        "<a href=\"/html/ssmp/common/getRandString.asp\">"
        "<a href=\"/asp/GetRandCount.asp\">";

    runTask(driver.saveDiagnosticPages());

    const QString filterPage =
        diagnosticPage(QStringLiteral("html__bbsp__ipincoming__ipincoming.asp"));
    // Shows that a page with a token field really was saved and masked; otherwise the search for
    // secrets could pass on an empty folder.
    EXPECT_TRUE(filterPage.contains(QLatin1String("id=\"hwonttoken\" value=\"hidden\"")))
        << filterPage.toStdString();
    QStringList secrets;
    // Collected after the crawl, so secrets issued while it ran are included.
    for (const QByteArray& secret : gateway.issuedSecrets())
        secrets.append(QString::fromLatin1(secret));
    expectKeptSecret(secrets);
    EXPECT_FALSE(requestedPaths().contains("/html/ssmp/common/getRandString.asp"));
    EXPECT_FALSE(requestedPaths().contains("/asp/GetRandCount.asp"));
}

}  // namespace
}  // namespace velmora
