/*
 * Fallback driver that works only from the start page it was given: it can save that page for
 * diagnostics, while snapshots fail as unsupported and sign-in is refused until
 * prepareForTestConnection() sets a flag.
 */
#include "router/unknownrouter.h"

#include "router/adaptedtexts.h"
#include "router/diagnosticpages.h"
#include "router/routererror.h"

namespace velmora {

UnknownRouter::UnknownRouter(std::unique_ptr<RouterHTTP> http, QString startPage)
    : RouterDriver(QStringLiteral("Unknown router")),
      m_http(std::move(http)),
      m_startPage(std::move(startPage)) {}

QCoro::Task<> UnknownRouter::signIn(QString, QString) {
    // With the flag set, any user name and password succeed, since nothing is sent.
    if (!m_signInForPageSaving)
        throw RouterError::unexpected(QString::fromUtf8(adaptedtexts::unknownRouterSignIn));
    co_return;
}

QCoro::Task<> UnknownRouter::signOut() {
    co_return;
}

QCoro::Task<int> UnknownRouter::saveDiagnosticPages() {
    resetDiagnosticsFolder();
    saveDiagnosticPage(QStringLiteral("home.html"), m_startPage);
    co_return 1;
}

QCoro::Task<RouterSnapshot> UnknownRouter::snapshot() {
    throw RouterError::unsupported();
    // Never reached, but co_return makes this a coroutine, so the error comes out of the awaited
    // task instead of the call itself.
    co_return {};
}

void prepareForTestConnection(RouterDriver& driver) {
    if (auto* unknown = dynamic_cast<UnknownRouter*>(&driver))
        unknown->m_signInForPageSaving = true;
}

}  // namespace velmora
