#include "discovery/reverselookup.h"

#include "model/addresses.h"

#include <QtConcurrent/QtConcurrentMap>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <numeric>
#include <vector>

namespace velmora {

void reverseLookupWorker(qsizetype index, const QStringList& ips, QMutex& lock,
                         QMap<QString, QString>& names) {
    const QString& ip = ips[index];
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (::inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr) != 1)
        return;
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host,
                      sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return;
    const QString name = boundedName(QString::fromUtf8(host));
    if (name == ip)
        return;
    const QMutexLocker locker(&lock);
    names.insert(ip, name);
}

QMap<QString, QString> reverseLookupAll(const QStringList& ips) {
    QMap<QString, QString> names;
    QMutex lock;
    std::vector<qsizetype> indexes(size_t(ips.size()));
    std::iota(indexes.begin(), indexes.end(), qsizetype(0));
    QtConcurrent::blockingMap(indexes, [&](qsizetype index) {
        reverseLookupWorker(index, ips, lock, names);
    });
    return names;
}

}  // namespace velmora
