/*
 * Sends router statuses, block errors and history notices to the one router log, whose lock keeps
 * lines written by different threads apart.
 */
#include "monitor/monitorlog.h"

#include "model/isodate.h"
#include "model/networkhistory.h"
#include "router/routerlog.h"

#include <QMutexLocker>

namespace velmora {

void logRouterStatus(const QString& status, const QDateTime& at) {
    QMutexLocker locker(&routerLogLock());
    appendRouterLogLine(formatISO8601(at) + QStringLiteral("  ") + status);
}

// The handler captures nothing, so it can outlive this call, and takes the lock anew for each
// notice.
void logHistoryNotices() {
    setHistoryNotices([](const QString& line) {
        const QMutexLocker locker(&routerLogLock());
        appendRouterLogLine(line);
    });
}

void logBlockError(const QString& error) {
    routerLogLocked(QStringLiteral("BLOCK ERROR: ") + error);
}

}  // namespace velmora
