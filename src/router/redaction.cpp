/*
 * Blanks secrets in a router path in two passes: session tokens over the whole string, then query
 * parameter values judged by their names. For example, "/;stok=ab12/admin?pwd=x&id=3" becomes
 * "/;stok=/admin?pwd=&id=3".
 */
#include "router/redaction.h"

#include <QStringList>

namespace velmora {

namespace {

// Matches anywhere in the name and in any case, so "userPassword" counts, and so does a harmless
// "keyboard": losing a value too many is the accepted cost.
bool namesASecret(const QString& parameter) {
    static const QStringList secretWords = {
        QStringLiteral("token"), QStringLiteral("stok"),    QStringLiteral("pass"),
        QStringLiteral("pwd"),   QStringLiteral("secret"),  QStringLiteral("key"),
        QStringLiteral("sid"),   QStringLiteral("session"), QStringLiteral("auth"),
        QStringLiteral("nonce"), QStringLiteral("sign"),    QStringLiteral("hash"),
        QStringLiteral("csrf"),  QStringLiteral("cookie"),
    };
    const QString lower = parameter.toLower();
    for (const QString& word : secretWords)
        if (lower.contains(word))
            return true;
    return false;
}

QString withoutSessionTokens(QString path) {
    static const QString marker = QStringLiteral(";stok=");
    // The marker itself stays in the path, so the search resumes one character past it; resuming
    // at the same place would find it forever.
    for (qsizetype at = path.indexOf(marker); at >= 0; at = path.indexOf(marker, at + 1)) {
        const qsizetype tokenStart = at + marker.size();
        const qsizetype slash = path.indexOf(u'/', tokenStart);
        // With no "/" after the token, everything to the end goes, a query included.
        path.remove(tokenStart, (slash < 0 ? path.size() : slash) - tokenStart);
    }
    return path;
}

QString withoutSecretParameters(const QString& query) {
    QStringList parameters = query.split(u'&');
    for (QString& parameter : parameters) {
        const qsizetype equals = parameter.indexOf(u'=');
        if (equals > 0 && namesASecret(parameter.left(equals)))
            parameter.truncate(equals + 1);
    }
    return parameters.join(u'&');
}

}  // namespace

QString withoutSecrets(const QString& path) {
    const QString cleaned = withoutSessionTokens(path);
    const qsizetype question = cleaned.indexOf(u'?');
    if (question < 0)
        return cleaned;
    return cleaned.left(question + 1) + withoutSecretParameters(cleaned.mid(question + 1));
}

}  // namespace velmora
