#include "router/routerlog.h"

#include "model/appsupport.h"
#include "model/isodate.h"
#include "model/privatefile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>

#include <atomic>

namespace velmora {

QMutex& routerLogLock() {
    static QMutex lock;
    return lock;
}

QString routerLogPath() {
    return appSupportDirectory() + QStringLiteral("/router-log.txt");
}

QString escapedForLog(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        const bool control =
            code < 0x20 || (code >= 0x7f && code <= 0x9f) || code == 0x2028 || code == 0x2029;
        if (!control)
            escaped += c;
        else if (code == u'\n')
            escaped += QStringLiteral("\\n");
        else if (code == u'\r')
            escaped += QStringLiteral("\\r");
        else if (code == u'\t')
            escaped += QStringLiteral("\\t");
        else
            escaped += QStringLiteral("\\u%1").arg(int(code), 4, 16, QLatin1Char('0'));
    }
    return escaped;
}

void appendRouterLogLine(const QString& line) {
    const QString path = routerLogPath();
    const QByteArray bytes = (escapedForLog(line) + u'\n').toUtf8();
    // Only a missing log is written whole; an existing one that cannot be appended to keeps its
    // lines and this one is lost. A dangling link counts as existing, so it is refused as a link
    // rather than replaced.
    QString error;
    const QFileInfo file(path);
    const bool written = file.exists() || file.isSymLink() ? appendToExistingFile(path, bytes, &error)
                                                           : writeFileAtomically(path, bytes, &error);
    // The log cannot hold its own trouble; a link planted in its place is said once, on standard
    // error, rather than written through.
    static std::atomic_bool linkReported = false;
    if (!written && file.isSymLink() && !linkReported.exchange(true))
        qWarning("Corvane: router log not written: %s", qPrintable(error));
}

void routerLog(const QString& text) {
    appendRouterLogLine(formatISO8601(QDateTime::currentDateTimeUtc()) +
                        QStringLiteral("  [http] ") + text);
}

void routerLogLocked(const QString& text) {
    QMutexLocker locker(&routerLogLock());
    routerLog(text);
}

}  // namespace velmora
