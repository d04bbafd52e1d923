#pragma once

#include <QMutex>
#include <QString>

namespace velmora {

// The one lock every writer of "router-log.txt" holds around its append, so lines written from
// several threads never interleave.
QMutex& routerLogLock();

// Appends the line "<ISO 8601 time>  [http] <text>" to "router-log.txt" in the application-support
// folder. The caller holds routerLogLock(). Errors are ignored: the line is then lost.
void routerLog(const QString& text);

// The same append under the lock, for callers that write just this one line.
void routerLogLocked(const QString& text);

// Appends an already formed line to the log, with the line feed that ends it; for writers whose
// lines have a form of their own. The caller holds routerLogLock(). Text from routers lands in
// these lines: its line breaks and other control characters are written escaped ("\n",
// "\u001b"), so one entry is always one line and no reply can forge another.
void appendRouterLogLine(const QString& line);

// `text` with its control characters escaped as the log writes them.
QString escapedForLog(const QString& text);

QString routerLogPath();

}  // namespace velmora
