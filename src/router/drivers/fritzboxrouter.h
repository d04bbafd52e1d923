#pragma once

#include "platform/clock.h"
#include "router/drivers/soaptext.h"
#include "router/routerdriver.h"
#include "router/routerhttp.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace velmora {

// FRITZ!Box over TR-064: SOAP calls to "/upnp/control/<path>" on plain HTTP port 49000, answered
// with HTTP Digest. The host list (every device the box knows) is a separate XML document whose
// path the box hands out per session. Blocks are the host filter's per-address "no internet"
// flag, so a block follows the address the device had when it was made: the box keeps the flag
// on that address when the device leaves (its entry stays, inactive, with its last address) or
// comes back on another one.
//
// Being signed in is the credential inside the client: the box keeps no session of ours.
class FritzBoxRouter final : public RouterDriver {
public:
    // `http` speaks to the box's TR-064 port (detection makes it plain HTTP on 49000).
    explicit FritzBoxRouter(std::unique_ptr<RouterHTTP> http, Clock& clock = SystemClock::shared());

    const RouterHTTP& http() const { return *m_http; }

    // Sets the credential, then asks the number of hosts: its success is the sign-in.
    QCoro::Task<> signIn(QString user, QString password) override;
    // Forgets the credential; sends nothing.
    QCoro::Task<> signOut() override;
    // "hostlist.xml": the host list as the box gives it.
    QCoro::Task<int> saveDiagnosticPages() override;
    // The active hosts; `blocked` absent when the host filter could not be read for all of them.
    QCoro::Task<RouterSnapshot> snapshot() override;
    QCoro::Task<QSet<QString>> blockedMACs() override;
    // Bars the device's current address from the internet; `name` is not used.
    QCoro::Task<> block(QString mac, QString name) override;
    // Releases the device's current address.
    QCoro::Task<> unblock(QString mac) override;
    // The device's current address, which the next block() of `mac` bars; fails as block() does
    // for a device without one.
    QCoro::Task<std::optional<QString>> addressToBlock(QString mac) override;
    std::optional<QString> blockedAddress() const override { return m_blockedAddress; }
    // Releases `address`, the one the block was made for, and no other, then asks the box about
    // it: completes once it is not barred. The box refuses both for an address no host of its
    // list holds, and keeps its bar there: that fails with the sentence of a device without an
    // address, and the caller tries again once a host holds it. Before a renewed block of a
    // device that moved (addressToBlock() named another address) the sentence names `address`.
    QCoro::Task<> unblockAt(QString mac, QString address) override;

    // The request of one action, on one line.
    static QString soapEnvelope(const QString& service, const QString& action,
                                const SOAPArguments& arguments);
    // The clients of a host list document, in its order: active entries with a valid MAC.
    static QList<RouterClient> parseHostList(const QString& document);
    // One "Item" element's text; none when it is not active or has no valid MAC.
    static std::optional<RouterClient> parseHostItem(const QString& item);

private:
    QCoro::Task<QString> soapCall(QString controlPath, QString service, QString action,
                                  SOAPArguments arguments);
    QCoro::Task<RouterHTTP::Response> soapExchange(QString controlPath, QString service,
                                                   QString action, SOAPArguments arguments);
    // A host filter action on one address; none when no host of the box's list holds it.
    QCoro::Task<std::optional<QString>> hostFilterCall(QString action, QString address,
                                                       std::optional<QString> disallow);
    // Whether `address` is barred; none when no host of the box's list holds it.
    QCoro::Task<std::optional<bool>> addressBarred(QString address);
    QCoro::Task<QString> fetchHostList();
    QCoro::Task<QSet<QString>> blockedMACs(QList<RouterClient> clients);
    QCoro::Task<QString> ipAddress(QString mac);
    QCoro::Task<> setInternetBarred(QString address, bool barred);
    // Lifts the bar on `address`; fails when no host of the box's list holds the address.
    QCoro::Task<> releaseAddress(QString address);
    // unblockAt() without its choice of sentence.
    QCoro::Task<> liftBarAt(QString address);

    std::unique_ptr<RouterHTTP> m_http;
    Clock& m_clock;
    // The device and address addressToBlock() named: the address the caller recorded.
    std::optional<std::pair<QString, QString>> m_plannedBlock;
    std::optional<QString> m_blockedAddress;
};

}  // namespace velmora
