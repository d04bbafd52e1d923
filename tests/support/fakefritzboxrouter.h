#pragma once

#include "support/fakehttpserver.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmora::test {

// One entry of the box's host list, written as the box writes it.
struct FakeFritzHost {
    QString mac;                           // "AA:BB:CC:00:11:22"
    QString ip;                            // empty: the box shows no address
    std::optional<QString> hostName;       // none: the element is left out
    std::optional<QString> interfaceType;  // "802.11", "Ethernet", ...; none: left out
    bool active = true;
};

// A FRITZ!Box: its web start page on port 80 and TR-064 on port 49000, Digest-protected under
// "/upnp/control/". Speaks the services "Hosts" (host count, host-list path) and
// "X_AVM-DE_HostFilter" (per-address internet access); the host list itself is served at a path
// carrying a session id, and a wrong one gets the box's 403 page. Requests that break the
// protocol (content type, SOAPAction, envelope, arguments) are answered with a fault and noted
// in `complaints`.
class FakeFritzBoxRouter {
public:
    FakeFritzBoxRouter(QString user, QString password);

    FakeHttpServer web;
    FakeHttpServer tr064;

    QList<const FakeHttpServer*> servers() const { return {&web, &tr064}; }
    // A client for the TR-064 port, as detection makes it.
    std::unique_ptr<RouterHTTP> client() const { return tr064.client(49000); }

    // Every device the box knows: one that left stays, inactive, with its last address, until a
    // test takes it out (gone); one that moves gets another `ip`.
    QList<FakeFritzHost> hosts;
    // Addresses barred from the internet. A flag stays on its address whoever holds it, also
    // when nobody does; the host filter answers only for an address a host of the list (active
    // or not) shows, and with NoSuchEntryInArray (714) for any other, flag or not: a bar on an
    // address nobody holds can be neither read nor lifted until a host holds it again.
    QSet<QString> disallowed;
    // Actions answered with a UPnP fault: action -> (error code, description).
    QMap<QString, QPair<int, QString>> faults;
    // Switches for the box's less friendly sides.
    bool hostListOnAnotherHost = false;  // the path handed out is a whole address elsewhere
    bool staleHostListPath = false;      // the path carries a session id that is no longer valid
    bool omitDisallow = false;           // GetWANAccessByIP answers without NewDisallow
    bool keepBars = false;               // DisallowWANAccessByIP with 0 is answered, not applied
    // TR-064 challenges with Basic instead of Digest.
    void challengeWithBasic();

    // The session id of the host-list path.
    const QString& sid() const { return m_sid; }
    // The actions called, in order.
    QStringList actions;
    // Called with each action and its arguments before the box answers it: for a test that acts
    // at one step of a conversation.
    std::function<void(const QString& action, const QMap<QString, QString>& arguments)>
        beforeAnswer;
    QStringList complaints;

private:
    HttpResponse control(const HttpRequest& request, const QString& service);
    HttpResponse hostList(const HttpRequest& request) const;
    bool knowsAddress(const QString& ip) const;
    QString hostListDocument() const;
    HttpResponse answer(const QString& action, const QString& service,
                        const QMap<QString, QString>& arguments);
    HttpResponse complain(const QString& complaint, int code, const QString& description);

    QString m_user;
    QString m_password;
    QString m_sid;
};

}  // namespace velmora::test
