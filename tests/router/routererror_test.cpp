/*
 * Checks the sentences RouterError gives for its cases, how routerFailureSentence words any
 * exception, and what RouterDriver does for a family that cannot block. A last test covers the
 * value rules of links and snapshots: sort order, equality and identity. Apart from the driver
 * tasks, which go through runTask, everything runs directly on values without a server.
 */
#include "router/routererror.h"
#include "router/routerdriver.h"
#include "support/runtask.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmora {
namespace {

TEST(RouterErrorTest, EachCaseHasItsSentence) {
    // A missing argument and an empty or zero one are different cases: wrongPassword() has a fixed
    // sentence, while wrongPassword("") quotes the router's empty message, and lockedOut(0) still
    // names its seconds. The shift by 40 gives 1099511627776, which a 32-bit count could not hold.
    const QList<QPair<RouterError, QString>> cases = {
        {RouterError::wrongPassword(), "The router rejected the user name or password."},
        {RouterError::wrongPassword(""), "The router said: "},
        {RouterError::wrongPassword("Account locked"), "The router said: Account locked"},
        {RouterError::lockedOut(),
         "The router has locked sign-in after too many attempts. Wait a few minutes and try "
         "again."},
        {RouterError::lockedOut(0),
         "The router has locked sign-in after too many attempts. Try again in 0 seconds."},
        {RouterError::lockedOut(120),
         "The router has locked sign-in after too many attempts. Try again in 120 seconds."},
        {RouterError::lockedOut(std::int64_t{1} << 40),
         "The router has locked sign-in after too many attempts. Try again in 1099511627776 "
         "seconds."},
        {RouterError::unreachable("Connection refused"),
         "Couldn't reach the router: Connection refused"},
        {RouterError::unexpected("The router sent nothing usable."),
         "The router sent nothing usable."},
        {RouterError::unsupported(), "This router model isn't supported yet."},
        {RouterError::sessionExpired(),
         "The router ended the session before the change was saved."},
    };
    for (const auto& [error, sentence] : cases) {
        EXPECT_EQ(error.description(), sentence);
        EXPECT_STREQ(error.what(), sentence.toUtf8().constData());
        // Marked as coming after a change the router took, it says and compares the same.
        const RouterError marked = error.afterChangeTaken();
        EXPECT_FALSE(error.changeMayBeMade());
        EXPECT_TRUE(marked.changeMayBeMade());
        EXPECT_EQ(marked.kind(), error.kind());
        // Equality ignores the mark, so code that needs to know whether a change may have been
        // made has to ask changeMayBeMade() and cannot rely on comparing errors.
        EXPECT_EQ(marked, error);
        EXPECT_STREQ(marked.what(), sentence.toUtf8().constData());
    }
    EXPECT_NE(RouterError::wrongPassword(), RouterError::wrongPassword(""));
    EXPECT_EQ(RouterError::lockedOut(3).seconds(), 3);
}

TEST(RouterErrorTest, AnyCaughtFailureGivesASentence) {
    QJsonParseError parseError;
    // Parsing text that is not JSON is only a way to get a filled-in parseError; the returned
    // document is not needed.
    QJsonDocument::fromJson("<html>", &parseError);
    // The parameter is taken by value with its own type, so each exception is thrown as exactly
    // that class. The sentence is made inside the handler because std::current_exception() is null
    // outside one.
    const auto sentenceOf = [](auto thrown) {
        try {
            throw thrown;
        } catch (...) {
            return routerFailureSentence(std::current_exception());
        }
    };
    EXPECT_EQ(sentenceOf(RouterError::sessionExpired()),
              "The router ended the session before the change was saved.");
    EXPECT_EQ(sentenceOf(RouterJSONError(parseError)),
              "The router's reply couldn't be read as JSON (" + parseError.errorString() + ").");
    EXPECT_EQ(sentenceOf(std::runtime_error("Operation canceled")), "Operation canceled");
    // An int is no std::exception and carries no text, so the test asks only for some sentence,
    // not for its wording.
    EXPECT_FALSE(sentenceOf(42).isEmpty());
}

// A family that cannot block keeps the three defaults.
class ReadOnlyRouter final : public RouterDriver {
public:
    ReadOnlyRouter() : RouterDriver("Linksys") {}
    QCoro::Task<> signIn(QString, QString) override { co_return; }
    QCoro::Task<> signOut() override { co_return; }
    QCoro::Task<int> saveDiagnosticPages() override { co_return 0; }
    QCoro::Task<RouterSnapshot> snapshot() override { co_return RouterSnapshot{}; }
};

TEST(RouterDriverTest, BlockingDefaultsFailAsUnsupported) {
    ReadOnlyRouter driver;
    EXPECT_EQ(driver.brand(), "Linksys");
    // Generic because the tasks may differ in result type; the task is moved, as a QCoro task
    // cannot be copied. A task that ends without throwing reaches ADD_FAILURE, so silent success
    // does not pass.
    const auto expectUnsupported = [](auto task) {
        try {
            test::runTask(std::move(task));
            ADD_FAILURE() << "no failure";
        } catch (const RouterError& error) {
            EXPECT_EQ(error.description(), "This router model isn't supported yet.");
        }
    };
    expectUnsupported(driver.blockedMACs());
    expectUnsupported(driver.block("aa:bb:cc:dd:ee:ff", "Phone"));
    expectUnsupported(driver.unblock("aa:bb:cc:dd:ee:ff"));
}

// Capitals sort before small letters, so "Wan" comes ahead of "lan". The two "lan" links compare
// equal by ID and must keep their order, first before second, which an unstable sort would not
// promise.
TEST(RouterSnapshotTest, LinksSortStablyByIDAndCompareByValue) {
    QList<RouterLink> links = {{"wifi5", "B", true, 1, 1},
                               {"lan", "first", false, 1, 1},
                               {"lan", "second", false, 2, 2},
                               {"Wan", "W", false, 0, 0}};
    sortLinksByID(links);
    QStringList order;
    for (const RouterLink& link : links)
        order.append(link.id + '/' + link.name);
    EXPECT_EQ(order, (QStringList{"Wan/W", "lan/first", "lan/second", "wifi5/B"}));

    // Only one counter differs, 10 against 11. That makes the links unequal, yet their usage
    // entries share an ID, so a link can be followed from one reading to the next.
    const RouterLink before{"lan", "LAN", false, 10, 20};
    const RouterLink after{"lan", "LAN", false, 11, 20};
    EXPECT_NE(before, after);
    EXPECT_EQ(RouterLinkUsage{before}.id(), RouterLinkUsage{after}.id());

    RouterSnapshot unknown;
    RouterSnapshot nobody;
    // An empty set says that nobody is blocked, while the untouched field says the list is not
    // known; comparing snapshots must keep the two apart.
    nobody.blocked = QSet<QString>{};
    EXPECT_NE(unknown, nobody);
}

}  // namespace
}  // namespace velmora
