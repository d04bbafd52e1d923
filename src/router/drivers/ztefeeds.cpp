/*
 * Turns the text of ZTE pages and feeds into values, judges whether a feed is complete, and masks
 * session tokens. parseInstances cuts a feed into instances with patterns and sends each value
 * through decodeEntities. It doesn't check the feed itself, so a caller that must tell an empty
 * list from a failed reply asks isSuccessfulFeed first.
 */
#include "router/drivers/ztefeeds.h"

#include "router/drivertoolkit.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace velmora::zte {

namespace {

// A Unicode scalar value: a code point that is not a surrogate.
bool isScalarValue(uint value) {
    return value < 0x110000 && (value < 0xD800 || value > 0xDFFF);
}

QString decodeNumericReferences(const QString& text) {
    static const QRegularExpression reference(QStringLiteral("&#(x?)([0-9A-Fa-f]+);"));
    QString decoded;
    qsizetype copiedUpTo = 0;
    for (auto matches = reference.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        // Copies the text between references, then the decoded character: "a&#65;b" gives "a", "A"
        // and, after the loop, "b". A reference that can't be decoded is copied as written, such
        // as "&#xD800;", a surrogate, or "&#4A;", which the pattern accepts but base 10 does not.
        decoded += QStringView(text).mid(copiedUpTo, match.capturedStart() - copiedUpTo);
        copiedUpTo = match.capturedEnd();
        bool ok = false;
        const uint value = match.capturedView(2).toUInt(&ok, match.capturedLength(1) ? 16 : 10);
        if (ok && isScalarValue(value)) {
            const char32_t scalar = value;
            decoded += QString::fromUcs4(&scalar, 1);
        } else {
            decoded += match.capturedView(0);
        }
    }
    decoded += QStringView(text).mid(copiedUpTo);
    return decoded;
}

}  // namespace

QList<Instance> parseInstances(const QString& feed) {
    QList<Instance> instances;
    // The lazy match ends at the nearest closing tag; a greedy one would join the first instance
    // to the last.
    for (const QString& block : regexCaptures(QStringLiteral("<Instance>(.*?)</Instance>"), feed)) {
        const QStringList names =
            regexCaptures(QStringLiteral("<ParaName>(.*?)</ParaName>"), block);
        const QStringList values =
            regexCaptures(QStringLiteral("<ParaValue>(.*?)</ParaValue>"), block);
        Instance instance;
        for (qsizetype i = 0; i < names.size() && i < values.size(); ++i)
            instance.insert(names[i], decodeEntities(values[i]));
        instances.append(instance);
    }
    return instances;
}

QString decodeEntities(const QString& text) {
    return decodeXMLEntities(text.contains(QLatin1String("&#")) ? decodeNumericReferences(text)
                                                                : text);
}

bool isSuccessfulFeed(const QString& text) {
    static const QString root = QStringLiteral("ajax_response_xml_root");
    // Only the root is asked of the XML reader: a value the gateway left unescaped further on
    // must not make a whole feed unreadable.
    // Blank lines around the document are no reason to refuse it.
    const QString document = text.trimmed();
    QXmlStreamReader reader(document);
    // Skips an XML declaration or comments before the root. atEnd is also true after a parse
    // error, so text that isn't XML ends the loop too.
    while (!reader.atEnd() && !reader.isStartElement())
        reader.readNext();
    if (!reader.isStartElement() || reader.name() != root)
        return false;
    // The reader stopped at the opening tag, so a reply cut short shows only in this comparison of
    // its end.
    if (!document.endsWith(QStringLiteral("</") + root + u'>'))
        return false;
    const QStringList errors =
        regexCaptures(QStringLiteral("<IF_ERRORSTR>(.*?)</IF_ERRORSTR>"), text);
    return !errors.isEmpty() && errors.first() == QLatin1String("SUCC");
}

QString withoutPageTokens(const QString& page) {
    // The first group holds everything up to the opening quote and is put back, so only the value
    // changes: sess_token: "abc" becomes sess_token: "(hidden)".
    static const QRegularExpression token(
        QStringLiteral(R"(((?:_sessionTmpToken|sess_token)["']?\s*[:=]\s*["'])[^"']*)"));
    QString masked = page;
    return masked.replace(token, QStringLiteral("\\1(hidden)"));
}

}  // namespace velmora::zte
