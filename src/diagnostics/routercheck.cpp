/*
 * Probes a gateway's sign-in endpoints through a single HTTP client and reports what came back.
 * The session cookie is sampled after the start page and again after both endpoint requests, and
 * the two samples are compared. Failed requests are turned into empty texts, so the run goes on to
 * its printed lines.
 */
#include "diagnostics/routercheck.h"

#include "diagnostics/printedtexts.h"
#include "router/routererror.h"


namespace velmora {

namespace {

// Stands in for a cookie that is not set, so that samples can be compared as plain strings.
const QString missingCookie = QStringLiteral("-");

// The session cookie the gateway set, under the name it uses over HTTPS or the plain one.
QString sessionCookie(const RouterHTTP& http) {
    // The HTTPS name wins when both cookies are present.
    if (const auto secure = http.cookie(QStringLiteral("SID_HTTPS_")))
        return *secure;
    return http.cookie(QStringLiteral("SID")).value_or(missingCookie);
}

// The reply's text, or empty when the request failed.
QCoro::Task<QString> bodyOrNothing(RouterHTTP& http, QString path) {
    try {
        RouterRequest request = RouterRequest::get(path).timeout(routerCheckTimeout);
        const RouterHTTP::Response reply = co_await http.request(std::move(request));
        co_return reply.body;
    } catch (const RouterError&) {
        // A router failure ends here; any other exception still reaches the caller.
        co_return QString();
    }
}

}  // namespace

QCoro::Task<> runRouterCheckCommand(QString host, RouterHTTPFactory makeHTTP, LinePrinter print) {
    const std::unique_ptr<RouterHTTP> http = makeHTTP(host, true, std::nullopt);
    // The body is dropped: this request is made for the cookie the start page may set.
    co_await bodyOrNothing(*http, QStringLiteral("/"));
    const QString before = sessionCookie(*http);
    const QString entry =
        co_await bodyOrNothing(*http, QStringLiteral("/?_type=loginData&_tag=login_entry"));
    const QString token =
        co_await bodyOrNothing(*http, QStringLiteral("/?_type=loginData&_tag=login_token"));
    const QString after = sessionCookie(*http);

    // Two missing cookies would compare equal, so "-" before and "-" after must still count as not
    // kept.
    const bool kept = before != missingCookie && before == after;
    print({QStringLiteral("session cookie kept:"),
           kept ? QStringLiteral("true") : QStringLiteral("false")});
    print({QStringLiteral("login_entry:"), leadingCharacters(entry, routerCheckEntryLength)});
    print({QStringLiteral("login_token:"), leadingCharacters(token, routerCheckTokenLength)});
}

QCoro::Task<> runRouterCheckCommand(QString host) {
    co_await runRouterCheckCommand(std::move(host), defaultRouterHTTPFactory(),
                                   printLineKeepingBreaks);
}

}  // namespace velmora
