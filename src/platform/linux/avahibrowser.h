#pragma once

#include "platform/linux/avahiqtpoll.h"
#include "platform/servicebrowser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>

#include <QTimer>

#include <map>
#include <memory>
#include <vector>

namespace velmora {

// DNS-SD through the system's avahi-daemon, over IPv4 (the only addresses the program uses).
// The client connects on demand: when the daemon is missing or goes away, browsing stays idle
// until the next `browse()` connects anew.
class AvahiBrowser final : public ServiceBrowser {
    Q_OBJECT
public:
    explicit AvahiBrowser(QObject* parent = nullptr);
    ~AvahiBrowser() override;

    void browse(const QStringList& types, const QString& domain,
                std::chrono::milliseconds resolveTimeout) override;
    void stop() override;

    // True while connected to the daemon.
    bool isConnected() const;
    // Resolutions started and not yet answered or given up.
    int pendingCount() const { return int(m_pending.size()); }

private:
    static void onClientState(AvahiClient* client, AvahiClientState state, void* userdata);
    static void onBrowse(::AvahiServiceBrowser* browser, AvahiIfIndex interface,
                         AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                         const char* type, const char* domain, AvahiLookupResultFlags flags,
                         void* userdata);
    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                          AvahiProtocol protocol, AvahiResolverEvent event, const char* name,
                          const char* type, const char* domain, const char* hostName,
                          const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                          AvahiLookupResultFlags flags, void* userdata);

    bool connectClient();
    void disconnectClient();
    void finishResolution(AvahiServiceResolver* resolver);

    struct ResolverDeleter {
        void operator()(AvahiServiceResolver* resolver) const;
    };
    struct BrowserDeleter {
        void operator()(::AvahiServiceBrowser* browser) const;
    };
    // A deadline may end its own resolution from inside its timeout signal, so timers are
    // released on a later turn of the loop (or with this object, their parent).
    struct TimerDeleter {
        void operator()(QTimer* timer) const;
    };
    struct Pending {
        std::unique_ptr<AvahiServiceResolver, ResolverDeleter> resolver;
        std::unique_ptr<QTimer, TimerDeleter> deadline;
    };

    // Declared first so it is destroyed last: every Avahi object below lives on it.
    AvahiQtPoll m_poll;
    AvahiClient* m_client = nullptr;
    bool m_clientFailed = false;
    std::vector<std::unique_ptr<::AvahiServiceBrowser, BrowserDeleter>> m_browsers;
    std::map<AvahiServiceResolver*, Pending> m_pending;
    std::chrono::milliseconds m_resolveTimeout{0};
};

}  // namespace velmora
