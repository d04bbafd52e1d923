#pragma once

#include <QMutex>
#include <QString>

namespace velmora {

// The one lock every writer of "router-log.txt" holds around its append, so lines written from
// several threads never interleave.
QMutex& routerLogLock();

// Appends "<ISO 8601 time>  [http] <text>\n" to "router-log.txt" in the application-support
// folder. The caller holds routerLogLock(). Errors are ignored: the line is then lost.
void routerLog(const QString& text);

// The same append under the lock, for callers that write just this one line.
void routerLogLocked(const QString& text);

// Appends an already formed line (ending in a line feed) to the log; for writers whose lines have
// a form of their own. The caller holds routerLogLock().
void appendRouterLogLine(const QString& line);

QString routerLogPath();

}  // namespace velmora
