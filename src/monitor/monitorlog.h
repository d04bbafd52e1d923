#pragma once

#include <QDateTime>
#include <QString>

namespace velmora {

// "<ISO 8601 time>  <status>\n" appended to the router log under its lock.
void logRouterStatus(const QString& status, const QDateTime& at);

// "BLOCK ERROR: <text>" through the router log, under its lock.
void logBlockError(const QString& error);

// From now on the history store's notices (a history set aside) go to the router log.
void logHistoryNotices();

}  // namespace velmora
