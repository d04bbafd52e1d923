#pragma once

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace velmora {

// One iteration of the parallel reverse-DNS loop: resolves ips[index] (dotted IPv4) through the
// system resolver and, when a name other than the address itself comes back, stores it under
// the address in `names` while holding `lock`. A failed lookup stores nothing.
void reverseLookupWorker(qsizetype index, const QStringList& ips, QMutex& lock,
                         QMap<QString, QString>& names);

// Runs the worker for every address on the global thread pool and waits for all of them.
QMap<QString, QString> reverseLookupAll(const QStringList& ips);

}  // namespace velmora
