#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace velmora {

// One DNS-SD service after resolution, in the absolute forms DNS-SD uses ("_ipp._tcp.",
// "printer.local.").
struct ResolvedService {
    QString name;
    QString type;
    std::optional<QString> hostName;
    QList<QHostAddress> addresses;
    // The TXT record's strings in wire order, each "key=value", "key" or empty.
    QList<QByteArray> txt;

    bool operator==(const ResolvedService&) const = default;
};

// Browses DNS-SD service types and resolves what it finds. Every signal is delivered on the
// thread that owns the browser, so receivers need no locks.
class ServiceBrowser : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Drops the browsing and resolutions of any earlier call, then browses each type in `domain`
    // and resolves every service found, giving up on a resolution after `resolveTimeout`.
    // When the system's DNS-SD service cannot be reached nothing is browsed; the next call tries
    // again.
    virtual void browse(const QStringList& types, const QString& domain,
                        std::chrono::milliseconds resolveTimeout) = 0;

    // Ends all browsing and every resolution still waiting.
    virtual void stop() = 0;

Q_SIGNALS:
    void resolved(const velmora::ResolvedService& service);
};

// The system's DNS-SD service (avahi-daemon on Linux).
std::unique_ptr<ServiceBrowser> makeSystemServiceBrowser();

}  // namespace velmora
