// Signing in to and out of a Huawei gateway, against the fake gateway.

#include "router/drivers/huaweirouter.h"
#include "router/routererror.h"
#include "support/fakehuaweigateway.h"
#include "support/qtprinters.h"
#include "support/routerfailure.h"
#include "support/runtask.h"
#include "support/temphome.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::FakeHuaweiGateway;
using test::HttpRequest;
using test::runTask;

// Turns recorded requests into "METHOD target" lines, so that one list comparison checks their
// number, order and query text together.
QByteArrayList trail(const QList<HttpRequest>& requests) {
    QByteArrayList lines;
    for (const HttpRequest& request : requests)
        lines.append(request.method + ' ' + request.target);
    return lines;
}

// GoogleTest builds this fixture anew for each test, but the rounds of a loop inside a test share
// one driver and one gateway. What a round leaves behind, such as a session or a scripted reply,
// is still there when the next one starts.
class HuaweiSessionTest : public test::TempHomeTest {
protected:
    // Outcome of a sign-in: none for success, else the error.
    std::optional<RouterError> signIn(const QString& password) {
        return test::routerFailure(driver.signIn(gateway.user, password));
    }

    // Must stay above the driver: members are initialised in the order of declaration, and the
    // driver's initialiser calls gateway.client().
    FakeHuaweiGateway gateway;
    HuaweiRouter driver{gateway.client()};
};

TEST_F(HuaweiSessionTest, SignInSendsTokenAndBase64PasswordThenFindsTheStartPage) {
    // Two letters here lie outside ASCII and take two bytes each in UTF-8, so encoding the
    // password as Latin-1 would give another Base64 text. The signs +, / and = have a meaning of
    // their own in form bodies and must arrive unchanged.
    gateway.password = QStringLiteral("p%1ss wörd+/=").arg(QChar(0xe4));

    EXPECT_EQ(signIn(gateway.password), std::nullopt);

    EXPECT_TRUE(driver.isLoggedIn());
    EXPECT_TRUE(gateway.hasSession());
    EXPECT_EQ(driver.brand(), "Huawei");
    EXPECT_EQ(trail(gateway.server().requests()),
              (QByteArrayList{"POST /asp/GetRandCount.asp", "POST /login.cgi", "GET /index.asp"}));
    // The cookie goes out with the very first request, before there is any session.
    const HttpRequest& tokenRequest = gateway.server().requests().first();
    EXPECT_EQ(tokenRequest.header("cookie"), "Cookie=body:Language:english:id=-1");
    EXPECT_EQ(gateway.server().requests()[1].formField("PassWord"),
              QString::fromLatin1(gateway.password.toUtf8().toBase64()));
    EXPECT_TRUE(gateway.protocolFaults().isEmpty())
        << gateway.protocolFaults().join('\n').toStdString();
}

TEST_F(HuaweiSessionTest, TokenReplyIsTrimmedOfBlanksLineBreaksAndByteOrderMark) {
    // The last reply mixes the kinds: a line break before the mark, blanks after it, and a second
    // mark behind the token. Trimming white space once and then one mark would leave " \t" in
    // front of the token.
    for (const QByteArray& reply : {QByteArray("\xEF\xBB\xBF{token}"), QByteArray("  {token}\r\n"),
                                    QByteArray("\n\xEF\xBB\xBF \t{token}\xEF\xBB\xBF\r\n ")}) {
        SCOPED_TRACE(reply.toStdString());
        gateway.loginTokenReply = reply;
        EXPECT_EQ(signIn(gateway.password), std::nullopt);
        EXPECT_TRUE(gateway.protocolFaults().isEmpty());
    }
}

TEST_F(HuaweiSessionTest, ImplausibleTokenFailsBeforeTheLoginIsPosted) {
    // One reply is empty once trimmed, one is 200 characters long and one is a page. "ab<cd" is
    // short and no page, so its content alone must get it refused.
    for (const QByteArray& reply : {QByteArray(" \r\n"), QByteArray(200, 'a'),
                                    QByteArray("<html>Error 500</html>"), QByteArray("ab<cd")}) {
        SCOPED_TRACE(reply.toStdString());
        gateway.loginTokenReply = reply;
        // Clears the record of earlier rounds, so the check for login posts below speaks for this
        // reply alone.
        gateway.server().clearRequests();

        EXPECT_EQ(
            signIn(gateway.password),
            RouterError::unexpected(QStringLiteral("The router didn't return a login token.")));

        EXPECT_TRUE(gateway.server().requestsTo("/login.cgi").isEmpty());
        EXPECT_FALSE(driver.isLoggedIn());
    }
}

TEST_F(HuaweiSessionTest, RejectedSignInIsLockedOutOnlyForAPositiveLockLeft) {
    struct Case {
        std::optional<QString> lockLeft;
        RouterError error;
    };
    // "+45" still counts as 45 seconds or whatever unit the gateway uses, while zero, negative,
    // empty and non-numeric values fall back to a wrong password. The twenty-digit value exceeds
    // even an unsigned 64-bit integer and must not turn into some shortened lock time. The last
    // case has no value at all, unlike the null string above it.
    const Case cases[] = {
        {QStringLiteral("45"), RouterError::lockedOut(45)},
        {QStringLiteral("+45"), RouterError::lockedOut(45)},
        {QStringLiteral("0"), RouterError::wrongPassword()},
        {QStringLiteral("-5"), RouterError::wrongPassword()},
        {QString(), RouterError::wrongPassword()},
        {QStringLiteral("soon"), RouterError::wrongPassword()},
        {QStringLiteral("99999999999999999999"), RouterError::wrongPassword()},
        {std::nullopt, RouterError::wrongPassword()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lockLeft.value_or(QStringLiteral("(none)")).toStdString());
        gateway.lockLeft = c.lockLeft;
        EXPECT_EQ(signIn(QStringLiteral("wrong")), c.error);
        EXPECT_FALSE(driver.isLoggedIn());
    }
}

TEST_F(HuaweiSessionTest, ShortStartPageWithoutLoginMarkersIsARejectedSignIn) {
    // The two pages differ in size alone: 1499 bytes without login markers is a rejected sign-in,
    // 1500 bytes is accepted as the start page.
    gateway.pages["/index.asp"] = QByteArray(1499, 'x');
    EXPECT_EQ(signIn(gateway.password), RouterError::wrongPassword());

    gateway.pages["/index.asp"] = QByteArray(1500, 'x');
    EXPECT_EQ(signIn(gateway.password), std::nullopt);
}

TEST_F(HuaweiSessionTest, TransportFailuresPassThroughAndLeaveTheDriverSignedOut) {
    for (const QByteArray& path : {QByteArray("/asp/GetRandCount.asp"), QByteArray("/login.cgi"),
                                   QByteArray("/index.asp")}) {
        SCOPED_TRACE(path.toStdString());
        // Assigning the whole map drops the fault of the round before, so exactly one of the three
        // sign-in steps breaks at a time.
        gateway.faults = {{path, FakeHuaweiGateway::Fault::reset}};
        const std::optional<RouterError> error = signIn(gateway.password);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), RouterError::Kind::unreachable);
        EXPECT_FALSE(driver.isLoggedIn());
    }
}

// A gateway too busy to sign anyone in answers with a server error, then shows its login page:
// no verdict on the password, so a later attempt may still get in.
TEST_F(HuaweiSessionTest, BusyGatewayIsUnreachableNeverAWrongPassword) {
    for (const QByteArray& path : {QByteArray("/login.cgi"), QByteArray("/index.asp")}) {
        SCOPED_TRACE(path.toStdString());
        // Two busy answers match the two attempts of the loop below; the third sign-in meets a
        // normal gateway and succeeds.
        gateway.busyAnswers = {{path, 2}};
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::optional<RouterError> error = signIn(gateway.password);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), RouterError::Kind::unreachable);
            EXPECT_TRUE(error->description().contains(u"500")) << error->description().toStdString();
            // The second round begins signed in, from the end of the first, so here a failed
            // attempt must also end the driver's earlier signed-in state.
            EXPECT_FALSE(driver.isLoggedIn());
        }
        EXPECT_EQ(signIn(gateway.password), std::nullopt);
        EXPECT_TRUE(driver.isLoggedIn());
    }
}

TEST_F(HuaweiSessionTest, SignOutAsksForATokenAndLogsOutOnce) {
    ASSERT_EQ(signIn(gateway.password), std::nullopt);
    gateway.server().clearRequests();

    // The second call finds no session and sends nothing, which is why the list below holds a
    // single token request and a single logout.
    runTask(driver.signOut());
    runTask(driver.signOut());

    EXPECT_FALSE(driver.isLoggedIn());
    EXPECT_EQ(gateway.signOuts(), 1);
    EXPECT_FALSE(gateway.hasSession());
    EXPECT_EQ(trail(gateway.server().requests()),
              (QByteArrayList{"POST /html/ssmp/common/getRandString.asp",
                              "POST /logout.cgi?RequestFile=html/logout.html"}));
    EXPECT_TRUE(gateway.protocolFaults().isEmpty());
}

TEST_F(HuaweiSessionTest, SignOutWithoutASessionSendsNothing) {
    runTask(driver.signOut());
    EXPECT_EQ(signIn(QStringLiteral("wrong")), RouterError::wrongPassword());
    // The rejected sign-in sends requests of its own; they are cleared so that the list shows what
    // the following sign-out does.
    gateway.server().clearRequests();

    runTask(driver.signOut());

    EXPECT_TRUE(gateway.server().requests().isEmpty());
}

TEST_F(HuaweiSessionTest, FailedLogoutTokenStillSendsTheLogout) {
    ASSERT_EQ(signIn(gateway.password), std::nullopt);
    // Breaks just the token request that precedes the logout; the logout address itself still
    // answers.
    gateway.faults = {{"/html/ssmp/common/getRandString.asp", FakeHuaweiGateway::Fault::reset}};

    runTask(driver.signOut());

    const QList<HttpRequest> logouts = gateway.server().requestsTo("/logout.cgi");
    ASSERT_EQ(logouts.size(), 1);
    // Without a token the field is still sent, with an empty value, and the driver counts as
    // signed out afterwards.
    EXPECT_EQ(logouts.first().formFields(), (QList<QPair<QString, QString>>{{"x.X_HW_Token", ""}}));
    EXPECT_FALSE(driver.isLoggedIn());
}

}  // namespace
}  // namespace velmora
