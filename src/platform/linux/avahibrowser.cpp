/*
 * Turns each newly announced DNS-SD service into one resolved() signal. browse() connects the
 * client and opens one Avahi browser per type; onBrowse() then starts a resolver for each new
 * find, and onResolve() emits its answer. m_pending holds each running resolver with its deadline
 * timer, keyed by the resolver pointer, so the answer and the deadline end it through the same
 * finishResolution(). A failed client is only flagged in its callback; its searches are dropped on
 * a later turn, and the client itself is freed by the next browse() or by destruction.
 */
#include "platform/linux/avahibrowser.h"

#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <QTimer>
#include <QtEndian>

namespace velmora {

namespace {

// Gives a name its closing dot once: "_ipp._tcp" becomes "_ipp._tcp.", and a name that already has
// the dot is unchanged.
QString absoluteName(const char* name) {
    QString text = QString::fromUtf8(name);
    if (!text.endsWith(u'.'))
        text.append(u'.');
    return text;
}

// Avahi's wire strings arrive in wire order; each is kept as raw bytes.
QList<QByteArray> txtStrings(AvahiStringList* list) {
    QList<QByteArray> strings;
    // The stored size is used because a TXT string may contain zero bytes, which would cut a C
    // string short. A null list yields an empty result.
    for (AvahiStringList* item = list; item; item = avahi_string_list_get_next(item))
        strings.append(QByteArray(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                                  qsizetype(avahi_string_list_get_size(item))));
    return strings;
}

// None for a null or non-IPv4 address. QHostAddress takes host order, so the bytes c0 a8 01 05 are
// read as 0xc0a80105, which is 192.168.1.5.
std::optional<QHostAddress> hostAddress(const AvahiAddress* address) {
    if (!address || address->proto != AVAHI_PROTO_INET)
        return std::nullopt;
    // Avahi keeps the address in network order.
    return QHostAddress(qFromBigEndian(address->data.ipv4.address));
}

}  // namespace

void AvahiBrowser::ResolverDeleter::operator()(AvahiServiceResolver* resolver) const {
    avahi_service_resolver_free(resolver);
}

void AvahiBrowser::BrowserDeleter::operator()(::AvahiServiceBrowser* browser) const {
    avahi_service_browser_free(browser);
}

void AvahiBrowser::TimerDeleter::operator()(QTimer* timer) const {
    // Stopped at once, since deletion comes later: a timeout in between would pass on the pointer
    // of a freed resolver, which a new one may have reused as its key.
    timer->stop();
    timer->deleteLater();
}

AvahiBrowser::AvahiBrowser(QObject* parent) : ServiceBrowser(parent) {}

AvahiBrowser::~AvahiBrowser() {
    disconnectClient();
}

bool AvahiBrowser::isConnected() const {
    // A failed client keeps its non-null pointer until it is replaced, so the pointer alone does
    // not prove a connection.
    return m_client && !m_clientFailed;
}

void AvahiBrowser::browse(const QStringList& types, const QString& domain,
                          std::chrono::milliseconds resolveTimeout) {
    // Ends the previous search first, so its late answers cannot mix with those of the new one.
    stop();
    // Kept in a member because onBrowse() needs it later, each time a service turns up.
    m_resolveTimeout = resolveTimeout;
    if (!connectClient())
        return;
    const QByteArray domainBytes = domain.toUtf8();
    for (const QString& type : types) {
        // Avahi wants the relative form of the type ("_ipp._tcp").
        QString relative = type;
        if (relative.endsWith(u'.'))
            relative.chop(1);
        ::AvahiServiceBrowser* browser = avahi_service_browser_new(
            m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, relative.toUtf8().constData(),
            domainBytes.constData(), AvahiLookupFlags(0), &AvahiBrowser::onBrowse, this);
        // A type whose browser could not be created is skipped; the other types are still
        // searched.
        if (browser)
            m_browsers.emplace_back(browser);
    }
}

// Frees the resolvers, their deadlines and the browsers but keeps the client, so the next browse()
// can reuse the connection.
void AvahiBrowser::stop() {
    m_pending.clear();
    m_browsers.clear();
}

bool AvahiBrowser::connectClient() {
    if (m_client && m_clientFailed)
        disconnectClient();
    if (m_client)
        return true;
    int error = 0;
    m_client = avahi_client_new(m_poll.api(), AvahiClientFlags(0), &AvahiBrowser::onClientState,
                                this, &error);
    // Cleared after the call because avahi_client_new() may run onClientState() before it returns.
    // If it returned null, isConnected() is false without the flag.
    m_clientFailed = false;
    return m_client != nullptr;
}

void AvahiBrowser::disconnectClient() {
    // Must come before avahi_client_free(), which also frees every browser and resolver of the
    // client; the smart pointers would then free them a second time.
    stop();
    if (m_client)
        avahi_client_free(m_client);
    m_client = nullptr;
    m_clientFailed = false;
}

void AvahiBrowser::onClientState(AvahiClient* /*client*/, AvahiClientState state,
                                 void* userdata) {
    auto* self = static_cast<AvahiBrowser*>(userdata);
    if (state != AVAHI_CLIENT_FAILURE)
        return;
    // The daemon went away. The client may not be freed inside its own callback, so it is only
    // marked here; the next browse() replaces it.
    self->m_clientFailed = true;
    // The flag is checked again because browse() may have put a new client in place before this
    // runs, and that client's searches must go on. With `self` as context, the call is dropped if
    // the object is gone by then.
    QTimer::singleShot(0, self, [self] {
        if (self->m_clientFailed)
            self->stop();
    });
}

void AvahiBrowser::onBrowse(::AvahiServiceBrowser* /*browser*/, AvahiIfIndex interface,
                            AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                            const char* type, const char* domain,
                            AvahiLookupResultFlags /*flags*/, void* userdata) {
    auto* self = static_cast<AvahiBrowser*>(userdata);
    if (event != AVAHI_BROWSER_NEW || self->m_clientFailed)
        return;
    // Resolves on the interface where the service was found, so a service announced on two
    // interfaces is resolved, and can be reported, once for each.
    AvahiServiceResolver* resolver = avahi_service_resolver_new(
        self->m_client, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
        AvahiLookupFlags(0), &AvahiBrowser::onResolve, self);
    if (!resolver)
        return;
    Pending pending;
    pending.resolver.reset(resolver);
    pending.deadline.reset(new QTimer(self));
    pending.deadline->setSingleShot(true);
    // The lambda uses the resolver pointer as the key into m_pending. A deadline that passes drops
    // the resolution without emitting anything.
    QObject::connect(pending.deadline.get(), &QTimer::timeout, self,
                     [self, resolver] { self->finishResolution(resolver); });
    pending.deadline->start(self->m_resolveTimeout);
    self->m_pending.emplace(resolver, std::move(pending));
}

void AvahiBrowser::onResolve(AvahiServiceResolver* resolver, AvahiIfIndex /*interface*/,
                             AvahiProtocol /*protocol*/, AvahiResolverEvent event,
                             const char* name, const char* type, const char* /*domain*/,
                             const char* hostName, const AvahiAddress* address,
                             uint16_t /*port*/, AvahiStringList* txt,
                             AvahiLookupResultFlags /*flags*/, void* userdata) {
    auto* self = static_cast<AvahiBrowser*>(userdata);
    // A failed resolution skips this block and is only cleaned up below.
    if (event == AVAHI_RESOLVER_FOUND) {
        ResolvedService service;
        service.name = QString::fromUtf8(name);
        service.type = absoluteName(type);
        if (hostName && *hostName)
            service.hostName = absoluteName(hostName);
        // Without an IPv4 address the service is still reported, with an empty address list.
        if (const auto ipv4 = hostAddress(address))
            service.addresses.append(*ipv4);
        service.txt = txtStrings(txt);
        Q_EMIT self->resolved(service);
    }
    // One answer is all that is wanted; a receiver may already have stopped everything.
    self->finishResolution(resolver);
}

void AvahiBrowser::finishResolution(AvahiServiceResolver* resolver) {
    // Erasing the entry frees both the resolver and its timer. A key that is no longer present is
    // ignored, and the pointer is not dereferenced to look it up.
    m_pending.erase(resolver);
}

std::unique_ptr<ServiceBrowser> makeSystemServiceBrowser() {
    return std::make_unique<AvahiBrowser>();
}

}  // namespace velmora
