// One resolved DNS-SD service as any device of the network may announce it: name, type, host
// name, address and TXT strings, merged into what the scan reads.

#include "fuzztarget.h"

#include "discovery/bonjourdiscovery.h"

#include <QHostAddress>
#include <QtEndian>

namespace {

class NoBrowser final : public velmora::ServiceBrowser {
public:
    void browse(const QStringList&, const QString&, std::chrono::milliseconds) override {}
    void stop() override {}
};

class FixedClock final : public velmora::Clock {
public:
    QDateTime now() const override { return QDateTime::fromSecsSinceEpoch(1748779200, Qt::UTC); }
    QCoro::Task<> sleep(std::chrono::milliseconds) override { co_return; }
    void callAfter(std::chrono::milliseconds, QObject*, std::function<void()>) override {}
};

}  // namespace

// Fields: name, type, host name ("" for none), address (4 or 16 bytes), then TXT strings
// separated by "\x01".
VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QList<QByteArray> parts = fuzz::fields(data, size, 5);
    ResolvedService service;
    service.name = QString::fromUtf8(parts[0]);
    service.type = QString::fromUtf8(parts[1]);
    if (!parts[2].isEmpty())
        service.hostName = QString::fromUtf8(parts[2]);
    if (parts[3].size() == 4) {
        service.addresses.append(QHostAddress(qFromBigEndian<quint32>(parts[3].constData())));
    } else if (parts[3].size() == 16) {
        service.addresses.append(
            QHostAddress(reinterpret_cast<const quint8*>(parts[3].constData())));
    }
    service.txt = parts[4].split('\x01');

    static FixedClock clock;
    BonjourDiscovery discovery(std::make_unique<NoBrowser>(), clock);
    discovery.handleResolved(service);
    discovery.handleResolved(service);
    looksLikeHexIdentifier(service.name);
    return 0;
}
