/*
 * Builds one HTTP request step by step and encodes its body when asked. The setters keep one kind
 * of body at a time, form pairs or ready bytes, together with the content type that goes with it.
 * A form stays a list of pairs until encodedBody() turns it into bytes, so pairs can be added up
 * to then.
 */
#include "router/routerrequest.h"

#include "router/routerhttp.h"

namespace velmora {

namespace {

const QString formContentType = QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8");

// Letters, marks and digits of any script stay as they are; everything else is %XX per UTF-8
// byte, a blank included.
QByteArray formEncodedValue(const QString& value) {
    QByteArray encoded;
    for (const char32_t codePoint : value.toUcs4()) {
        const QByteArray utf8 = QString::fromUcs4(&codePoint, 1).toUtf8();
        // The range check must come before the narrowing cast: U+262E cut down to a char would be
        // "." and pass as it is, instead of becoming %E2%98%AE.
        const bool kept = QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint) ||
                          (codePoint < 0x80 && QByteArrayView("-._~").contains(char(codePoint)));
        if (kept) {
            encoded += utf8;
            continue;
        }
        for (const char byte : utf8)
            encoded += '%' + QByteArray(1, byte).toHex().toUpper();
    }
    return encoded;
}

QByteArray formEncoded(const RouterForm& form) {
    QByteArrayList pairs;
    for (const auto& [name, value] : form)
        pairs.append(name.toUtf8() + '=' + formEncodedValue(value));
    return pairs.join('&');
}

}  // namespace

RouterRequest::RouterRequest(QString method, QString path)
    : m_method(std::move(method)), m_path(std::move(path)), m_timeout(RouterHTTP::maximumTimeout) {}

RouterRequest RouterRequest::get(QString path) {
    return RouterRequest(QStringLiteral("GET"), std::move(path));
}

RouterRequest RouterRequest::post(QString path) {
    return RouterRequest(QStringLiteral("POST"), std::move(path));
}

RouterRequest RouterRequest::withMethod(QString method, QString path) {
    return RouterRequest(std::move(method), std::move(path));
}

RouterRequest& RouterRequest::field(const QString& name, const QString& value) & {
    // Only the first pair goes through form(), which drops a body set earlier and sets the form's
    // content type. So body("x") followed by field("a", "1") leaves the body a=1.
    if (!m_form)
        form({});
    m_form->append({name, value});
    return *this;
}

RouterRequest& RouterRequest::form(RouterForm fields) & {
    m_form = std::move(fields);
    m_body.reset();
    m_contentType = formContentType;
    return *this;
}

RouterRequest& RouterRequest::body(const QString& text, std::optional<QString> contentType) & {
    m_form.reset();
    m_body = text.toUtf8();
    m_contentType = std::move(contentType).value_or(formContentType);
    return *this;
}

RouterRequest& RouterRequest::data(QByteArray bytes, std::optional<QString> contentType) & {
    m_form.reset();
    m_body = std::move(bytes);
    // Assigned even when absent, so the content type of an earlier form() or body() does not stay
    // with these bytes.
    m_contentType = std::move(contentType);
    return *this;
}

RouterRequest& RouterRequest::header(const QString& name, QString value) & {
    // A replaced field moves to the end: setting X-A, X-B and then x-a leaves X-B, x-a.
    m_headers.removeIf(
        [&](const auto& field) { return field.first.compare(name, Qt::CaseInsensitive) == 0; });
    m_headers.append({name, std::move(value)});
    return *this;
}

RouterRequest& RouterRequest::timeout(std::chrono::milliseconds limit) & {
    m_timeout = limit;
    return *this;
}

RouterRequest& RouterRequest::asProbe() & {
    m_probe = true;
    return *this;
}

// With neither form nor bytes there is no body at all; a form without pairs still gives a body, an
// empty one.
std::optional<QByteArray> RouterRequest::encodedBody() const {
    return m_form ? formEncoded(*m_form) : m_body;
}

}  // namespace velmora
