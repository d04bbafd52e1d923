#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

namespace velmora {

// An ordered form body: name and value pairs.
using RouterForm = QList<QPair<QString, QString>>;

// One request as a driver asks RouterHTTP for it, written the way the router's protocol reads:
//
//   co_await m_http->request(RouterRequest::post("/login.cgi")
//                                .field("user", user)
//                                .field("password", password)
//                                .timeout(10s));
//   co_await m_http->request(RouterRequest::get(path).header("X-Session", token));
//
// No aggregate on purpose (private members, private constructor): see RouterHTTP::request().
// Inside a co_await, g++ 12 cannot compile a braced list either ("array used as initializer"),
// so a form is written inline with field() and only a RouterForm made beforehand goes to form().
//
// Each setter works on a named request as well as on a temporary; on a temporary it hands back
// a new value, so nothing in a chain ever refers to a request that is already gone. Each of
// field()/form(), body() and data() replaces a body of another kind set before it.
class RouterRequest {
public:
    // `path` is resolved against RouterHTTP::baseURL(); it may carry a query, already encoded by
    // the caller. A whole address is allowed only on the router's own host.
    static RouterRequest get(QString path);
    static RouterRequest post(QString path);
    // Any other method ("HEAD", "PUT", "DELETE", ...), spelt as it goes on the wire.
    static RouterRequest withMethod(QString method, QString path);

    // A form body: name=value pairs in the order given, joined by "&". Names go as they are,
    // values percent-encoded except Unicode letters, marks, digits and "-._~" (a blank is %20).
    // Content type "application/x-www-form-urlencoded; charset=UTF-8".
    // field() adds one pair to the form; form() sets the whole form.
    RouterRequest& field(const QString& name, const QString& value) &;
    RouterRequest field(const QString& name, const QString& value) && {
        return std::move(field(name, value));
    }
    RouterRequest& form(RouterForm fields) &;
    RouterRequest form(RouterForm fields) && { return std::move(form(std::move(fields))); }
    // A text body in UTF-8, with `contentType` or else the form's content type, whatever the
    // text holds.
    RouterRequest& body(const QString& text, std::optional<QString> contentType = std::nullopt) &;
    RouterRequest body(const QString& text, std::optional<QString> contentType = std::nullopt) && {
        return std::move(body(text, std::move(contentType)));
    }
    // Bytes sent as they are, with `contentType` or else no content type.
    RouterRequest& data(QByteArray bytes, std::optional<QString> contentType = std::nullopt) &;
    RouterRequest data(QByteArray bytes, std::optional<QString> contentType = std::nullopt) && {
        return std::move(data(std::move(bytes), std::move(contentType)));
    }
    // A further header field, replacing one of the same name (any case) set before, and the
    // client's own Referer or the body's Content-Type. A "Cookie" here is sent only while the
    // client's cookie jar is empty.
    RouterRequest& header(const QString& name, QString value) &;
    RouterRequest header(const QString& name, QString value) && {
        return std::move(header(name, std::move(value)));
    }
    // The time limit of the whole exchange; never more than RouterHTTP::maximumTimeout (the
    // default).
    RouterRequest& timeout(std::chrono::milliseconds limit) &;
    RouterRequest timeout(std::chrono::milliseconds limit) && { return std::move(timeout(limit)); }
    // A request that carries nothing of the conversation (detection's look at the start page):
    // no cookie and no credential go out, and redirects are followed to any http(s) address,
    // over plain HTTP too, so a start page that sends the browser to the router's name or from
    // https to http is still read. Over https a host other than the router's must present a
    // certificate that verifies; one that does not leaves the redirect itself as the reply.
    RouterRequest& asProbe() &;
    RouterRequest asProbe() && { return std::move(asProbe()); }

private:
    friend class RouterHTTP;

    RouterRequest(QString method, QString path);

    std::optional<QByteArray> encodedBody() const;

    QString m_method;
    QString m_path;
    // The body bytes, unless it is a form, which is encoded when sent.
    std::optional<RouterForm> m_form;
    std::optional<QByteArray> m_body;
    std::optional<QString> m_contentType;
    QList<QPair<QString, QString>> m_headers;
    std::chrono::milliseconds m_timeout;
    bool m_probe = false;
};

}  // namespace velmora
