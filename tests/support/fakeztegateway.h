#pragma once

#include "support/fakehttpserver.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QUrlQuery;

namespace velmora::test {

// A ZTE home gateway on FakeHttpServer, speaking the family's protocol on the path "/":
//   GET  /                                          start page ("loginData"), a fresh SID cookie
//   GET  /?_type=loginData&_tag=login_entry         JSON: sess_token, lockingTime
//   GET  /?_type=loginData&_tag=login_token         a new login token wrapped in a tag
//   POST /?_type=loginData&_tag=login_entry         Password (SHA-256 of password + token),
//                                                   Username, _sessionTOKEN, action=login
//   POST /?_type=loginData&_tag=logout_entry        IF_LogOff=1, _sessionTOKEN
//   GET  /?_type=menuView&_tag=<page>&Menu3Location=0   a menu page; "filterCriteria" hands out
//                                                   a new page token (_sessionTmpToken) each time
//   GET  /?_type=menuView&_tag=<page>&_area=<feed>   the page's fragment for one area feed
//   GET  /?_type=menuData&_tag=<feed>&_=<ms>         a data feed of <Instance> records
//   POST /?_type=menuData&_tag=<feed>                a change: IF_ACTION, fields, _sessionTOKEN,
//                                                   with a "Check" header (SHA-256 of the body)
// Menu pages and feeds need the signed-in session's cookie; without it they answer
// "SessionTimeout". The gateway checks what arrives (field order, tokens, Check header, cookies)
// and notes every breach in protocolErrors() besides refusing the request.
class FakeZTEGateway {
public:
    // One parameter of an instance, in the order written.
    using Parameters = QList<QPair<QString, QString>>;

    struct Rule {
        QString instID;
        QString name;
        QString type;
        QString proto;
        // As the gateway stores it (tests may plant upper case or dashes).
        QString src;
        QString dst;
    };

    explicit FakeZTEGateway(FakeHttpServer::Scheme scheme = FakeHttpServer::Scheme::http);
    // Plays the gateway on a server of the caller's (one listening at a lab gateway, say), which
    // must outlive it.
    explicit FakeZTEGateway(FakeHttpServer& server);
    ~FakeZTEGateway();

    FakeHttpServer& server() { return *m_server; }
    const FakeHttpServer& server() const { return *m_server; }
    // A client as detection would build it for the gateway, connected here.
    std::unique_ptr<RouterHTTP> client() const { return m_server->client(); }

    // Whether `request` is a post that changes the rules with IF_ACTION `action` ("Apply" adds a
    // rule, "Delete" removes one), or the sign-in post.
    static bool isRuleChange(const HttpRequest& request, const QString& action);
    static bool isSignIn(const HttpRequest& request);

    // A data feed as the gateway writes it: one <Instance> per entry, values XML-escaped.
    static QString feed(const QList<Parameters>& instances);

    // The account.
    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("secret");

    // The start page (it mentions "loginData", as every gateway of the family does).
    QString startPage;
    // Menu pages by name, besides "filterCriteria"; a page not listed answers an empty body.
    QMap<QString, QString> menuPages;
    // Area fragments of menu pages by page and area feed; one not listed answers an empty body.
    QMap<QPair<QString, QString>, QString> fragments;
    // Data feeds by name, besides the two filter feeds; a feed not listed answers an empty
    // result document. Holds the four feeds of a reading from the start.
    QMap<QString, QString> feeds;

    // The MAC filter.
    QString settingsInstID = QStringLiteral("IGD.FWBASE1");
    bool macFilterEnabled = true;
    QString macFilterTarget = QStringLiteral("Discard");
    QString urlFilterEnabled = QStringLiteral("1");
    QString urlFilterTarget = QStringLiteral("Permit");
    QList<Rule> rules;
    // Adds a rule as the user would on the gateway's own pages, with an instance id above those
    // of the rules listed.
    void addRule(QString name, QString type, QString src, QString dst = {});

    // Scripted faults.
    // The signed-in session ends just before the n-th request from now (1: the next one).
    void endSessionBeforeRequest(int n);
    // The sign-in replies carry this "lockingTime".
    std::optional<qint64> lockingTime;
    // A new rule of this name is refused (IF_ERRORSTR "ParameterError").
    std::optional<QString> refusedRuleName;
    // The rule feed answers an HTML login page.
    bool htmlRuleFeed = false;
    // The rule feed answers this instead (an HTTP error page, a refusal, ...).
    std::optional<HttpResponse> ruleFeedReply;
    // Changes to the rules are answered "SUCC" but not made.
    bool ignoresRuleChanges = false;
    // Requests to this menu page or feed never get an answer.
    QStringList hangingTags;
    // Requests to this menu page or feed are cut off with a reset connection.
    QStringList resetTags;
    // The next this many reads of the settings feed answer an HTML login page.
    int unreadableSettingsReads = 0;
    // Changes of the filter settings are answered with an error and not made.
    bool refusesSettingsChanges = false;

    // What happened.
    bool signedIn() const { return !m_sessionCookie.isEmpty(); }
    int signIns() const { return m_signIns; }
    int signOuts() const { return m_signOuts; }
    // Every change post that arrived, accepted or not.
    QList<HttpRequest> changePosts() const;
    // Every breach of the protocol seen; a driver that speaks it leaves this empty.
    const QStringList& protocolErrors() const { return m_protocolErrors; }
    // Every token the gateway handed out (session, login and page tokens): none may reach a log
    // or a saved page.
    const QStringList& issuedTokens() const { return m_issuedTokens; }

private:
    void serve();
    HttpResponse handle(const HttpRequest& request);
    HttpResponse handleGet(const HttpRequest& request, const QUrlQuery& query);
    HttpResponse handlePost(const HttpRequest& request, const QString& type, const QString& tag);
    HttpResponse menuPage(const QString& tag);
    HttpResponse dataFeed(const QString& tag);
    HttpResponse login(const HttpRequest& request);
    HttpResponse logout(const HttpRequest& request);
    HttpResponse change(const QString& feed, const HttpRequest& request);
    HttpResponse applySettings(const QList<QPair<QString, QString>>& fields);
    HttpResponse changeRule(const QString& action, const QList<QPair<QString, QString>>& fields);
    bool hasSession(const HttpRequest& request) const;
    void countRequest();
    QString issueToken(const QString& prefix);
    void breach(QString what) { m_protocolErrors.append(std::move(what)); }
    QString settingsFeed() const;
    QString rulesFeed() const;

    std::unique_ptr<FakeHttpServer> m_ownServer;
    FakeHttpServer* m_server;
    QString m_sessionCookie;
    QString m_sessionToken;
    QString m_loginToken;
    QString m_pageToken;
    int m_tokenCount = 0;
    int m_signIns = 0;
    int m_signOuts = 0;
    std::optional<int> m_requestsBeforeSessionEnds;
    QStringList m_protocolErrors;
    QStringList m_issuedTokens;
};

}  // namespace velmora::test
