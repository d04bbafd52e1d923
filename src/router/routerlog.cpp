#include "router/routerlog.h"

#include "model/appsupport.h"
#include "model/isodate.h"
#include "model/privatefile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>

namespace velmora {

QMutex& routerLogLock() {
    static QMutex lock;
    return lock;
}

QString routerLogPath() {
    return appSupportDirectory() + QStringLiteral("/router-log.txt");
}

void appendRouterLogLine(const QString& line) {
    const QString path = routerLogPath();
    const QByteArray bytes = line.toUtf8();
    // Only a missing log is written whole; an existing one that cannot be appended to keeps its
    // lines and this one is lost.
    if (QFileInfo::exists(path))
        appendToExistingFile(path, bytes);
    else
        writeFileAtomically(path, bytes);
}

void routerLog(const QString& text) {
    appendRouterLogLine(formatISO8601(QDateTime::currentDateTimeUtc()) + QStringLiteral("  [http] ") +
                        text + u'\n');
}

void routerLogLocked(const QString& text) {
    QMutexLocker locker(&routerLogLock());
    routerLog(text);
}

}  // namespace velmora
