/*
 * Tests the driver used for a router nobody recognises, built from a fake server's client and one
 * fixed start page. The fixture turns a failing task into a RouterError that can be compared, and
 * lists what ended up in the diagnostics folder. The tests check that conversations are refused,
 * that saving writes the given page and nothing else, and that preparing for a connection test
 * makes sign-in succeed while reading still fails.
 */
#include "router/unknownrouter.h"
#include "router/diagnosticpages.h"
#include "router/routererror.h"
#include "support/fakehttpserver.h"
#include "support/runtask.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::FakeHttpServer;
using test::runTask;

const QString startPage = QStringLiteral("<html><title>Gateway</title></html>\nmini_httpd/1.30");

class UnknownRouterTest : public test::TempHomeTest {
protected:
    template <typename T>
    RouterError failure(QCoro::Task<T> task) {
        // Only a RouterError is caught; an exception of another type leaves the helper and fails
        // the test by itself.
        try {
            runTask(std::move(task));
        } catch (const RouterError& error) {
            return error;
        }
        // ADD_FAILURE records the failure and carries on, so some RouterError must still be
        // returned. The test has failed by then, whatever the caller compares.
        ADD_FAILURE() << "the operation did not fail";
        return RouterError::sessionExpired();
    }

    QStringList diagnosticFiles() const {
        return QDir(diagnosticsFolderPath()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    // Must stay declared before the driver, whose initialiser calls router.client(). Members are
    // destroyed in reverse, so the server also outlives the driver.
    FakeHttpServer router;
    UnknownRouter driver{router.client(), startPage};
};

TEST_F(UnknownRouterTest, RefusesEveryConversationWithoutSendingAnything) {
    EXPECT_EQ(driver.brand(), "Unknown router");
    const RouterError refused = failure(driver.signIn("admin", "secret"));
    EXPECT_EQ(refused, RouterError::unexpected(
                           "This router model isn't supported yet. Press Test connection in the "
                           "app to save its pages so support can be added."));
    EXPECT_EQ(failure(driver.snapshot()), RouterError::unsupported());
    EXPECT_EQ(failure(driver.blockedMACs()), RouterError::unsupported());
    EXPECT_EQ(failure(driver.block("aa:bb:cc:dd:ee:ff", "TV")), RouterError::unsupported());
    EXPECT_EQ(failure(driver.unblock("aa:bb:cc:dd:ee:ff")), RouterError::unsupported());
    runTask(driver.signOut());
    // Signing out a second time must not throw either.
    runTask(driver.signOut());
    EXPECT_TRUE(router.requests().isEmpty());
}

TEST_F(UnknownRouterTest, SavesTheStartPageAloneAsHomeHtml) {
    resetDiagnosticsFolder();
    // The exact list comparison below proves that saving also removes pages of an earlier run.
    saveDiagnosticPage("/left-over.html", "from an earlier run");

    EXPECT_EQ(runTask(driver.saveDiagnosticPages()), 1);

    EXPECT_EQ(diagnosticFiles(), QStringList{"home.html"});
    QFile page(diagnosticsFolderPath() + "/home.html");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(page.readAll()), startPage);
    EXPECT_TRUE(router.requests().isEmpty());
}

TEST_F(UnknownRouterTest, CountsThePageEvenWhenItCouldNotBeWritten) {
    // A file where the folder should be: the folder cannot be made, so nothing is written.
    QDir().mkpath(appSupportPath());
    QFile blocker(diagnosticsFolderPath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_EQ(runTask(driver.saveDiagnosticPages()), 1);
    EXPECT_FALSE(QFile::exists(diagnosticsFolderPath() + "/home.html"));
}

// "Test connection" takes the road of a signed-in router that cannot be read, which saves the
// pages: sign-in lets it through, the reading stays unsupported.
TEST_F(UnknownRouterTest, TestConnectionReachesPageSavingWithoutSendingAnything) {
    // Has to come before signIn(), which otherwise throws, as the first test shows.
    prepareForTestConnection(driver);

    runTask(driver.signIn("admin", "secret"));
    EXPECT_EQ(failure(driver.snapshot()), RouterError::unsupported());
    EXPECT_EQ(runTask(driver.saveDiagnosticPages()), 1);
    runTask(driver.signOut());

    EXPECT_EQ(diagnosticFiles(), QStringList{"home.html"});
    EXPECT_TRUE(router.requests().isEmpty());
}

}  // namespace
}  // namespace velmora
