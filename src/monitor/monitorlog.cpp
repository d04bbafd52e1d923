#include "monitor/monitorlog.h"

#include "model/isodate.h"
#include "router/routerlog.h"

#include <QMutexLocker>

namespace velmora {

void logRouterStatus(const QString& status, const QDateTime& at) {
    QMutexLocker locker(&routerLogLock());
    appendRouterLogLine(formatISO8601(at) + QStringLiteral("  ") + status);
}

void logBlockError(const QString& error) {
    routerLogLocked(QStringLiteral("BLOCK ERROR: ") + error);
}

}  // namespace velmora
