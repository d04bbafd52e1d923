/*
 * Reads a reply's head in three stages: lines are gathered into a list of fields, the list is
 * merged into one entry per name, and the cookies are parsed from the merged Set-Cookie entry. The
 * line feed that joins Set-Cookie values in the merge is what the cookie stage splits on, so the
 * two must change together.
 */
#include "router/replyhead.h"

#include <QHash>
#include <QNetworkCookie>

namespace velmora {

bool breaksAHeaderLine(QByteArrayView text) {
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

// Repeated names each count towards the maximum, as merging comes later; continuation lines do
// not, so they can still lengthen the last field once the list is full.
bool readHeadLine(ReplyHeadFields& fields, QByteArrayView received, int maximumFields) {
    const QByteArray line = received.toByteArray().trimmed();
    if (line.startsWith("HTTP/")) {
        fields.clear();
    } else if (!line.isEmpty() && (received.front() == ' ' || received.front() == '\t')) {
        // A continuation before the first field has nothing to extend and is dropped.
        if (!fields.isEmpty())
            fields.last().second += ' ' + line;
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        // No router sends more than a few dozen.
        if (fields.size() >= maximumFields)
            return false;
        fields.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return true;
}

QMap<QString, QString> mergeReplyFields(const ReplyHeadFields& fields) {
    QMap<QString, QString> merged;
    // Each field finds its earlier spelling through an index by lower-case name.
    QHash<QString, QString> spellings;
    spellings.reserve(fields.size());
    for (const auto& [rawName, rawValue] : fields) {
        const QString received = QString::fromLatin1(rawName);
        const QString value = QString::fromLatin1(rawValue);
        const QString key = received.toLower();
        const auto spelling = spellings.constFind(key);
        if (spelling == spellings.constEnd()) {
            spellings.insert(key, received);
            merged.insert(received, value);
            continue;
        }
        const QString& name = spelling.value();
        // Looked up by the first spelling: "Set-Cookie: a=1" followed by "set-cookie: b=2" gives
        // one "Set-Cookie" entry holding both, with a line feed between them.
        QString& joined = merged[name];
        joined += (name.compare(QStringLiteral("Set-Cookie"), Qt::CaseInsensitive) == 0
                       ? QStringLiteral("\n")
                       : QStringLiteral(", ")) +
                  value;
    }
    return merged;
}

QMap<QString, QString> replyCookies(const QString& setCookie) {
    QMap<QString, QString> cookies;
    if (setCookie.isEmpty())
        return cookies;
    // Expiry, Max-Age, Domain, Path and Secure are not looked at: a cookie the router sends to
    // delete one still sets its value.
    for (const QString& field : setCookie.split(u'\n')) {
        const QByteArray bytes = field.toLatin1();
        // The split has already used up the line feeds, so this catches a carriage return or NUL
        // left inside one value.
        if (breaksAHeaderLine(bytes))
            continue;
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(bytes))
            if (!breaksAHeaderLine(cookie.name()) && !breaksAHeaderLine(cookie.value()))
                cookies.insert(QString::fromLatin1(cookie.name()),
                               QString::fromLatin1(cookie.value()));
    }
    return cookies;
}

}  // namespace velmora
