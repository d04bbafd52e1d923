/*
 * Chooses the list of downloads: when the environment variable is set, its FORMAT=URL entries
 * replace the built-in pair altogether. There is no falling back to that pair, so a variable
 * without a single usable entry gives an empty list.
 */
#include "discovery/vendorsources.h"

#include <QRegularExpression>
#include <QtGlobal>

namespace velmora {

namespace {

const QList<VendorSource>& publicSources() {
    static const QList<VendorSource> sources = {
        {QUrl(QStringLiteral("https://www.wireshark.org/download/automated/data/manuf")),
         QStringLiteral("manuf")},
        {QUrl(QStringLiteral("https://standards-oui.ieee.org/oui/oui.csv")),
         QStringLiteral("ieee")},
    };
    return sources;
}

QList<VendorSource> sourcesFromVariable(const QString& value) {
    QList<VendorSource> sources;
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    for (const QString& entry : value.split(whitespace, Qt::SkipEmptyParts)) {
        // Only the first "=" separates, so a URL may contain more of them in its query.
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        const QString format = entry.left(equals);
        const QUrl url(entry.mid(equals + 1), QUrl::StrictMode);
        // Without "=", left(-1) returns the whole entry, so a bare "manuf" would pass the format
        // test; the check on equals stops it. A relative URL can be valid, hence the scheme test.
        if (equals < 0 || (format != QLatin1String("manuf") && format != QLatin1String("ieee")) ||
            !url.isValid() || url.scheme().isEmpty()) {
            qWarning("%s: ignoring \"%s\", expected manuf=URL or ieee=URL", vendorSourcesVariable,
                     qPrintable(entry));
            continue;
        }
        sources.append({url, format});
    }
    return sources;
}

}  // namespace

QList<VendorSource> vendorSources() {
    if (qEnvironmentVariableIsSet(vendorSourcesVariable))
        return sourcesFromVariable(qEnvironmentVariable(vendorSourcesVariable));
    return publicSources();
}

}  // namespace velmora
