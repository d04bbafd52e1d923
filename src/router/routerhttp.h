#pragma once

#include "router/routerrequest.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class CurlSession;

// The user name and password a RouterHTTP answers HTTP authentication challenges with.
struct RouterCredential {
    QString user;
    QString password;

    bool operator==(const RouterCredential&) const = default;
};

// The HTTP(S) client of one conversation with one router. Every driver owns one (m_http).
//
// Each request carries "Referer: <baseURL>/", the body and content type asked for, the caller's
// header fields, then the router's cookies from this client's own jar as one "Cookie" field
// (name=value pairs sorted by their text, joined by "; "). Every reply's Set-Cookie values are
// stored in the jar; the client never removes a cookie (drivers do, through clearCookies()).
// Qt's own cookie handling, proxies and credential cache are not used.
//
// A POST, PUT, DELETE or PATCH without a body goes out with "Content-Length: 0" and no content
// type (web servers refuse such a request with no length at all).
//
// Replies are never judged: 401 or 500 come back like 200. request() throws only
//   RouterError::unexpected("Bad path " + path)  when the path does not form an address on the
//                                                 router's host (nothing sent, nothing logged;
//                                                 the path shown without its secrets);
//   RouterError::unexpected("Bad header field " + name)
//                                                 when a field to be sent (the caller's, the
//                                                 content type, the jar's cookies) holds a
//                                                 carriage return, line feed or NUL in its name
//                                                 or value (nothing sent, nothing logged);
//   RouterError::unexpected(<too large sentence>) when the reply grows beyond maximumReplySize
//                                                 or carries more than maximumReplyFields header
//                                                 fields (nothing logged, jar untouched);
//   RouterError::unreachable(<transport text>)    when no HTTP exchange completed: refused,
//                                                 reset, timed out, TLS failure, or the client
//                                                 dropped meanwhile ("The request was
//                                                 cancelled.") (jar untouched; logged as "PUT
//                                                 /path -> unreachable, 48 ms, <text>" when the
//                                                 request had gone out, since the router may
//                                                 have acted on it).
// A change reaches the router at most once: a request whose connection is reset or closed
// before the reply is never sent again (a router that applies a change and then restarts its web
// service would otherwise make the change twice), it fails as unreachable. Any method but GET
// and HEAD opens a connection of its own, so it never meets one the router closed while it stood
// idle. Reads ride kept-alive connections; a read whose kept connection the router closed or
// reset before any byte of the reply goes out once more on a new one. The transport is libcurl
// (CurlSession), driven by this thread's event loop: no call blocks the thread, a silent name
// server included. Dropping the client ends the requests still running: each caller gets
// unreachable("The request was cancelled.") before the client is gone.
// Each reply writes one line to the router log: "GET /path -> 200, 312 B, 48 ms" with the path
// (and query) as it was sent, after resolution against the base address, session tokens and
// secret parameters left out (withoutSecrets()), cut to 90 characters, and ", <text>" when the
// body holds <IF_ERRORSTR>text</IF_ERRORSTR>.
//
// Safety: the router's certificate is accepted as presented, for the router's host only; any
// other host's is verified against the system's authorities and the host name. Redirects are
// followed only to the router's own host (never from https to http); any other redirect comes
// back as the 3xx reply itself, so cookies and credentials never leave the router. A probe
// (RouterRequest::asProbe()) carries neither and follows redirects anywhere. A Set-Cookie field
// holding a carriage return, line feed or NUL is not stored. A credential answers one challenge
// per request: Digest (MD5, MD5-sess; qop auth or none) always, Basic only over HTTPS, where
// the password does not travel in the clear. A second challenge, or one that cannot be answered
// so (a parameter or the user name holding a control character among them), returns its 401
// reply.
//
// Lives on one thread (usually the main one) and is used from tasks on that thread.
class RouterHTTP : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds maximumTimeout{90};
    // No router page comes near this; a reply that does is not read further.
    static constexpr qint64 maximumReplySize = 32 * 1024 * 1024;
    // No router sends more than a few dozen header fields; a reply with more is not read further.
    static constexpr int maximumReplyFields = 256;

    struct Response {
        // `data` as UTF-8, each invalid sequence replaced by U+FFFD.
        QString body;
        // The body as received (after content decoding).
        QByteArray data;
        // The HTTP status; 0 when the reply was not HTTP.
        int status = 0;
        // Every reply header field, names spelt as received; repeated fields joined (Set-Cookie
        // by line feeds, others by ", ").
        QMap<QString, QString> headers;
        // Where the reply came from, after the redirects that were followed.
        QUrl url;

        // The value of a header field, its name compared without regard to case; absent if the
        // reply has no such field.
        std::optional<QString> headerField(const QString& name) const;
        // headerField(name), or empty if none.
        QString header(const QString& name) const;
    };

    // `host` is the router's name or IPv4 address without scheme or port; `secure` picks https;
    // `port` absent means the scheme's default. Sends nothing and cannot fail.
    RouterHTTP(QString host, bool secure, std::optional<int> port = std::nullopt,
               QObject* parent = nullptr);
    ~RouterHTTP() override;

    const QString& host() const { return m_host; }
    bool secure() const { return m_secure; }
    std::optional<int> port() const { return m_port; }
    // "http://192.168.1.1", "https://router:8443": scheme, host and port when set; no final "/".
    QString baseURL() const;

    // The request is written inline with RouterRequest's factories and setters, never as a braced
    // record: g++ 12 destroys the members of a braced aggregate temporary twice when it stands
    // inside a co_await expression (`co_await request({.path = p})` frees `p`'s copy twice), so
    // RouterRequest is a class that cannot be brace-built. Its temporaries are destroyed once.
    QCoro::Task<Response> request(RouterRequest request);
    // request(RouterRequest::get(path).timeout(timeout)).
    QCoro::Task<Response> get(QString path, std::chrono::milliseconds timeout = maximumTimeout);

    // The credential for HTTP Basic/Digest challenges of the router's host; none at creation.
    // Set it before the requests that need it.
    const std::optional<RouterCredential>& credential() const { return m_credential; }
    void setCredential(std::optional<RouterCredential> credential);

    // The cookie jar, each call atomic under the jar's lock.
    QMap<QString, QString> cookies() const;
    std::optional<QString> cookie(const QString& name) const;
    void setCookie(const QString& name, const QString& value);
    void clearCookies();

    // Test seam: sends every connection of this client to 127.0.0.1:`port` (a fake router),
    // while everything on the wire — Host, Referer, paths, cookies — stays as it would be for
    // this client's own host and port. Refused (returns false, changes nothing) unless the
    // client's host is a loopback address, so tests cannot reach a real router through it.
    bool connectToLoopbackPortForTests(quint16 port);

private:
    struct Hop;

    std::optional<QUrl> resolve(const QString& path) const;
    bool isRouterHost(const QUrl& url) const;
    std::optional<std::optional<quint16>> loopbackPortFor(const QUrl& url) const;
    QCoro::Task<Hop> send(QByteArray method, QUrl url, QList<QPair<QByteArray, QByteArray>> fields,
                          std::optional<QByteArray> body, std::chrono::milliseconds limit);
    QString cookieHeader() const;
    void storeCookies(const Response& reply);

    const QString m_host;
    const bool m_secure;
    const std::optional<int> m_port;
    std::optional<RouterCredential> m_credential;
    std::optional<quint16> m_loopbackPort;
    mutable QMutex m_jarLock;
    QMap<QString, QString> m_jar;
    std::unique_ptr<CurlSession> m_transport;
};

// Makes the RouterHTTP for a router address; detection and drivers that open more than one
// client (another port) take one, so tests can hand in a factory that points them at fakes.
using RouterHTTPFactory =
    std::function<std::unique_ptr<RouterHTTP>(QString host, bool secure, std::optional<int> port)>;

// The production factory: a plain RouterHTTP for the address.
RouterHTTPFactory defaultRouterHTTPFactory();

}  // namespace velmora
