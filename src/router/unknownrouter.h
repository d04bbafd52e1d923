#pragma once

#include "router/routerdriver.h"
#include "router/routerhttp.h"

#include <memory>

namespace velmora {

// The driver detection returns for a router that answered but is not one of the families we
// speak (and for a recognised family that has no driver of its own yet). It cannot
// sign in, read or block; all it can do is keep the router's start page for support, so that the
// family can be added later. It never sends a request.
class UnknownRouter final : public RouterDriver {
public:
    // `http` is the client for the router with the scheme of the probed reply; `startPage` is the
    // probe text of that reply.
    UnknownRouter(std::unique_ptr<RouterHTTP> http, QString startPage);

    const RouterHTTP& http() const { return *m_http; }
    const QString& startPage() const { return m_startPage; }

    // Fails with the sentence asking the user to save the router's pages, unless the
    // conversation is a "Test connection" (see prepareForTestConnection()).
    QCoro::Task<> signIn(QString user, QString password) override;
    QCoro::Task<> signOut() override;
    // Leaves the start page as "home.html" alone in the diagnostics folder; 1 even when the write
    // failed.
    QCoro::Task<int> saveDiagnosticPages() override;
    QCoro::Task<RouterSnapshot> snapshot() override;
    // blockedMACs(), block() and unblock() keep the contract's defaults: unsupported.

private:
    friend void prepareForTestConnection(RouterDriver& driver);

    std::unique_ptr<RouterHTTP> m_http;
    const QString m_startPage;
    bool m_signInForPageSaving = false;
};

// Called by "Test connection" on the driver detection gave it, before signing in. The failing
// sign-in of UnknownRouter tells the user to press "Test connection" to save the router's pages,
// so there that sign-in must let the conversation through: it then succeeds without sending
// anything, snapshot() fails with unsupported, and the caller's road for an unsupported reading
// saves "home.html" and reports the page count. Every other driver is left as it is, so polls,
// blocks and expiries still get the sentence.
void prepareForTestConnection(RouterDriver& driver);

}  // namespace velmora
