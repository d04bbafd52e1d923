// Signing in and out of a Huawei gateway: a one-time token from GetRandCount.asp, a login form
// with the password in Base64, then the start page tells whether the gateway let us in.

#include "router/drivers/huaweipaths.h"
#include "router/drivers/huaweirouter.h"

#include "router/jsonreply.h"
#include "router/routererror.h"

namespace velmora {

namespace {

constexpr qsizetype maximumTokenLength = 200;
// The gateway's start page after a sign-in is long; its login page is shorter than this.
constexpr qsizetype minimumStartPageLength = 1500;

bool isTokenPadding(QChar c) {
    return c.isSpace() || c == QChar(0xFEFF);
}

// The reply without white space and byte-order marks at either end.
QString trimmedToken(const QString& reply) {
    qsizetype start = 0;
    qsizetype end = reply.size();
    while (start < end && isTokenPadding(reply[start]))
        ++start;
    while (end > start && isTokenPadding(reply[end - 1]))
        --end;
    return reply.mid(start, end - start);
}

}  // namespace

HuaweiRouter::HuaweiRouter(std::unique_ptr<RouterHTTP> http, Clock& clock)
    : RouterDriver(QStringLiteral("Huawei")), m_http(std::move(http)), m_clock(clock) {}

QCoro::Task<RouterHTTP::Response> HuaweiRouter::getPage(QString path) {
    co_return co_await m_http->request(RouterRequest::get(std::move(path)).timeout(pageTimeout));
}

QCoro::Task<> HuaweiRouter::signIn(QString user, QString password) {
    m_isLoggedIn = false;
    m_http->clearCookies();
    m_http->setCookie(QStringLiteral("Cookie"), QStringLiteral("body:Language:english:id=-1"));

    RouterRequest tokenRequest =
        RouterRequest::post(QStringLiteral("/asp/GetRandCount.asp")).timeout(pageTimeout);
    const RouterHTTP::Response tokenReply = co_await m_http->request(std::move(tokenRequest));
    const QString token = trimmedToken(tokenReply.body);
    // An HTML error page or a long reply is no token; sending our password after it would be
    // pointless at best.
    if (token.isEmpty() || !isShorterThan(token, maximumTokenLength) || token.contains(u'<'))
        throw RouterError::unexpected(QStringLiteral("The router didn't return a login token."));

    RouterRequest login =
        RouterRequest::post(QStringLiteral("/login.cgi"))
            .field(QStringLiteral("UserName"), user)
            .field(QStringLiteral("PassWord"), QString::fromLatin1(password.toUtf8().toBase64()))
            .field(QStringLiteral("Language"), QStringLiteral("english"))
            .field(QStringLiteral("x.X_HW_Token"), token)
            .timeout(pageTimeout);
    const RouterHTTP::Response loginReply = co_await m_http->request(std::move(login));
    // A gateway too busy to take a sign-in answers it with a server error and then shows its
    // login page again: that says nothing of the password, and reading it as a refusal would
    // stop every later conversation until the user saved the sign-in again.
    rejectServerError(loginReply);

    const RouterHTTP::Response start = co_await getPage(huaweipaths::startPage);
    rejectServerError(start);
    if (isLoginPage(start.body, minimumStartPageLength)) {
        const std::optional<QString> lockLeft = jsVariable(QStringLiteral("LockLeft"), start.body);
        const std::optional<qint64> seconds = lockLeft ? signedDecimal(*lockLeft) : std::nullopt;
        if (seconds && *seconds > 0)
            throw RouterError::lockedOut(*seconds);
        throw RouterError::wrongPassword();
    }
    m_isLoggedIn = true;
}

QCoro::Task<> HuaweiRouter::signOut() {
    if (!m_isLoggedIn)
        co_return;
    QString token;
    try {
        RouterRequest tokenRequest =
            RouterRequest::post(QStringLiteral("/html/ssmp/common/getRandString.asp"))
                .timeout(pageTimeout);
        token = (co_await m_http->request(std::move(tokenRequest))).body.trimmed();
    } catch (const RouterError&) {
        // The logout is sent all the same: the gateway may still end the session.
    }
    try {
        RouterRequest logout =
            RouterRequest::post(QStringLiteral("/logout.cgi?RequestFile=html/logout.html"))
                .field(QStringLiteral("x.X_HW_Token"), token)
                .timeout(pageTimeout);
        co_await m_http->request(std::move(logout));
    } catch (const RouterError&) {
    }
    m_isLoggedIn = false;
}

}  // namespace velmora
