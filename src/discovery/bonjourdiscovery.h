#pragma once

#include "platform/clock.h"
#include "platform/servicebrowser.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringView>

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace velmora {

// What DNS-SD announcements said about one IPv4 address.
struct BonjourInfo {
    std::optional<QString> friendlyName;
    // Priority of the service type that gave `friendlyName`; lower is better.
    std::int64_t namePriority = std::numeric_limits<std::int64_t>::max();
    std::optional<QString> hostName;
    std::optional<QString> model;
    // Service types without their final "." (such as "_airplay._tcp").
    QSet<QString> services;
    QDateTime lastSeen;

    bool operator==(const BonjourInfo&) const = default;
};

struct ServiceNamePriority {
    const char* type;
    std::int64_t priority;
};

// The browsed service types, in browsing order, with the priority of the names they give.
extern const std::array<ServiceNamePriority, 26> serviceNamePriorities;

// Browses the local network's DNS-SD services and keeps, per IPv4 address, the best name, the
// host name, a model and the service types announced there. Lives on the main thread: the
// browser delivers every result there, which is also where the scan reads `byIP()`.
class BonjourDiscovery : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds resolveTimeout{5};

    explicit BonjourDiscovery(std::unique_ptr<ServiceBrowser> browser = makeSystemServiceBrowser(),
                              Clock& clock = SystemClock::shared(), QObject* parent = nullptr);

    // Stops any earlier browsing and browses every type of `serviceNamePriorities` anew. When
    // the system's DNS-SD service is not running, nothing is found until a later start().
    void start();
    // Stops browsing and pending resolutions. What was learnt stays.
    void stop();

    // Merges one resolved service into `byIP()`.
    void handleResolved(const ResolvedService& service);

    // Entries are replaced, never removed, for the life of this object, across restarts.
    const QHash<QString, BonjourInfo>& byIP() const { return m_byIP; }
    // When browsing last started; the distant past before the first start.
    QDateTime startedAt() const { return m_startedAt; }

private:
    std::unique_ptr<ServiceBrowser> m_browser;
    Clock& m_clock;
    QHash<QString, BonjourInfo> m_byIP;
    QDateTime m_startedAt;
};

// True for a text of at least 16 user-perceived characters of which at least 80 % are
// hexadecimal digits (ASCII or full-width): a serial number or device id rather than a name.
bool looksLikeHexIdentifier(QStringView text);

}  // namespace velmora
