/*
 * Runs the router check against scripted HTTPS gateways and compares the lines it prints and the
 * requests it sends. The check fetches the start page, then login_entry, then login_token, and
 * from these it reports whether the session cookie was kept and how both sign-in replies begin. A
 * scripted gateway picks its reply by the _tag query value, so one function answers the whole
 * conversation. The last test repeats the check against the fake ZTE gateway, which also counts
 * sign-ins. The cutting of long replies is tested on its own first.
 */
#include "diagnostics/routercheck.h"

#include "diagnostics/printedtexts.h"

#include "support/fakehttpserver.h"
#include "support/fakeztegateway.h"
#include "support/qtprinters.h"
#include "support/runtask.h"
#include "support/runtimetext.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {
namespace {

// The length counts grapheme clusters, not UTF-16 units or code points. In the accent and flag
// case a length of 2 keeps six UTF-16 units: two for the e with its accent and four for the flag.
// Cutting by unit could split a surrogate pair or strip an accent from its letter. A text shorter
// than the length comes back whole, and a line break counts as one character.
TEST(LeadingCharacters, CountsWhatTheUserSeesAsOneCharacter) {
    const struct {
        QString text;
        qsizetype length;
        QString expected;
    } cases[] = {
        {jsonText("short"), 120, jsonText("short")},
        {jsonText(""), 80, jsonText("")},
        {jsonText("abcdef"), 3, jsonText("abc")},
        {jsonText("ab\ncd"), 4, jsonText("ab\nc")},
        // e with a combining accent, a flag of two regional indicators, an emoji.
        {jsonText("e\xcc\x81\xf0\x9f\x87\xa9\xf0\x9f\x87\xaaxy"), 2,
         jsonText("e\xcc\x81\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa")},
        {jsonText("\xf0\x9f\x98\x80\xf0\x9f\x98\x80"), 1, jsonText("\xf0\x9f\x98\x80")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(leadingCharacters(c.text, c.length), c.expected);
    }
}

// What a gateway answers each of the check's three requests; none: no gateway listens.
struct GatewayScript {
    const char* name;
    // Gets the value of _tag, which is empty for the start page because that request has no query.
    std::function<HttpResponse(const QString& tag)> answer;
    QStringList lines;
};

HttpResponse startPageWithCookie(const char* name, const QString& value) {
    return HttpResponse::text("<html>loginData</html>").withCookie(name, value.toUtf8());
}

TEST(RouterCheck, ComparesTheSessionCookieAndShowsTheSignInReplies) {
    const QString sid = jsonText("sid-1");
    // 130 characters against the 120 that a login_entry line shows: the last ten are dropped.
    const QString longEntry = QString(130, u'e');
    // login_token has a shorter limit of 80. The tag and the line break use up 4 of them, so 76 of
    // the 90 nines are left.
    const QString tokenWithBreak = jsonText("<t>\n") + QString(90, u'9');
    const GatewayScript scripts[] = {
        {"the start page sets SID and the gateway keeps it",
         [&](const QString& tag) {
             if (tag.isEmpty())
                 return startPageWithCookie("SID", sid);
             return HttpResponse::json(tag == u"login_entry" ? "{\"lockingTime\":0}" : "tok");
         },
         {QStringLiteral("session cookie kept: true"), QStringLiteral("login_entry: {\"lockingTime\":0}"),
          QStringLiteral("login_token: tok")}},
        {"login_entry sets a new SID",
         [&](const QString& tag) {
             if (tag.isEmpty())
                 return startPageWithCookie("SID", sid);
             // sid-2 replaces sid-1 between the start page and the token request. One change is
             // enough for "false", even though login_token sets no cookie.
             if (tag == u"login_entry")
                 return HttpResponse::json("{}").withCookie("SID", "sid-2");
             return HttpResponse::text("");
         },
         {QStringLiteral("session cookie kept: false"), QStringLiteral("login_entry: {}"),
          QStringLiteral("login_token: ")}},
        {"both cookies: only SID_HTTPS_ is compared",
         [&](const QString& tag) {
             if (tag.isEmpty())
                 return startPageWithCookie("SID_HTTPS_", sid).withCookie("SID", "plain-1");
             // SID changes from plain-1 to plain-2 while SID_HTTPS_ is set once and not sent
             // again. The result is still true, so SID decides only where SID_HTTPS_ is absent.
             return HttpResponse::text("x").withCookie("SID", "plain-2");
         },
         {QStringLiteral("session cookie kept: true"), QStringLiteral("login_entry: x"),
          QStringLiteral("login_token: x")}},
        {"no cookie at all",
         [&](const QString&) { return HttpResponse::text("same"); },
         {QStringLiteral("session cookie kept: false"), QStringLiteral("login_entry: same"),
          QStringLiteral("login_token: same")}},
        {"long replies are cut, line breaks kept",
         [&](const QString& tag) {
             if (tag.isEmpty())
                 return startPageWithCookie("SID", sid);
             return HttpResponse::text((tag == u"login_entry" ? longEntry : tokenWithBreak).toUtf8());
         },
         {QStringLiteral("session cookie kept: true"), QStringLiteral("login_entry: ") + QString(120, u'e'),
          QStringLiteral("login_token: <t>\n") + QString(76, u'9')}},
        {"nothing answers", nullptr,
         {QStringLiteral("session cookie kept: false"), QStringLiteral("login_entry: "),
          QStringLiteral("login_token: ")}},
    };

    for (const GatewayScript& script : scripts) {
        SCOPED_TRACE(script.name);
        FakeHttpServer gateway(FakeHttpServer::Scheme::https);
        // The reference to the loop's script stays valid because the server is destroyed at the
        // end of the same round.
        gateway.setFallback([&](const HttpRequest& request) {
            return script.answer(QUrlQuery(QString::fromUtf8(request.query))
                                     .queryItemValue(QStringLiteral("_tag")));
        });
        QStringList lines;
        QList<const FakeHttpServer*> servers;
        // Leaving the server out of the factory is what makes the gateway unreachable. Its
        // fallback would otherwise call an empty std::function, which throws.
        if (script.answer)
            servers.append(&gateway);
        runTask(runRouterCheckCommand(jsonText("127.0.0.1"), routerHTTPFactory(servers),
                                      [&lines](const QStringList& items) { lines.append(items.join(u' ')); }));

        EXPECT_EQ(lines, script.lines);
        QList<QByteArray> targets;
        for (const HttpRequest& request : gateway.requests()) {
            targets.append(request.target);
            EXPECT_EQ(request.method, QByteArray("GET"));
            EXPECT_TRUE(request.body.isEmpty());
            EXPECT_TRUE(request.header("content-type").isEmpty());
        }
        if (script.answer) {
            // The order matters: the start page sets the cookie value that later replies are
            // compared with.
            EXPECT_EQ(targets, (QList<QByteArray>{"/", "/?_type=loginData&_tag=login_entry",
                                                  "/?_type=loginData&_tag=login_token"}));
        }
    }
}

TEST(RouterCheck, AgainstTheFakeZTEGatewayTheStartPageCookieIsKept) {
    FakeZTEGateway zte(FakeHttpServer::Scheme::https);
    QStringList lines;
    runTask(runRouterCheckCommand(jsonText("127.0.0.1"), routerHTTPFactory({&zte.server()}),
                                  [&lines](const QStringList& items) { lines.append(items.join(u' ')); }));

    // Fatal, because the checks below index into the list.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("session cookie kept: true"));
    // Only the beginning is compared, since the token's value follows and this test doesn't fix
    // it.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("login_entry: {\"lockingTime\":0,\"sess_token\":\"")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("login_token: <ajax_response_xml_root> login")));
    // Asking for login_entry and login_token must not count as a sign-in attempt on the gateway.
    EXPECT_EQ(zte.signIns(), 0);
    EXPECT_EQ(zte.protocolErrors(), QStringList{});
}

}  // namespace
}  // namespace velmora::test
