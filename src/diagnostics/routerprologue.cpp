#include "diagnostics/routerprologue.h"

#include "model/addresses.h"
#include "router/adaptedtexts.h"

#include <QLoggingCategory>

namespace velmora {

namespace {

const QString noNetwork = QStringLiteral("no network");
const QString noSavedSignIn = QStringLiteral("no saved router sign-in for this network");
const QString notZTE = QStringLiteral("not a ZTE router");
const QString notHuawei = QStringLiteral("not a Huawei router");

const RouterStopLines routerDiagnosticsLines{
    noNetwork,
    QStringLiteral("no saved router sign-in for this network (no router MAC)"),
    QStringLiteral("no saved router sign-in for this network (%1)"),
    QStringLiteral("no router answered at %1"),
};
const RouterStopLines routerNameTestLines{
    noNetwork,
    QStringLiteral("router MAC not found"),
    QStringLiteral("couldn't read the saved router sign-in (keyring)"),
    notZTE,
};
const RouterStopLines zteLines{noNetwork, noSavedSignIn, noSavedSignIn, notZTE};
const RouterStopLines huaweiLines{noNetwork, noSavedSignIn, noSavedSignIn, notHuawei};
const RouterStopLines plainLines{noNetwork, noSavedSignIn, noSavedSignIn,
                                 QStringLiteral("no router answered at %1")};

Q_LOGGING_CATEGORY(keyringLog, "velmora.keyring")

// Standard error, as for a keyring that is not running: standard output keeps the mode's line.
void warnKeyringLocked() {
    qCWarning(keyringLog).noquote() << QString::fromUtf8(adaptedtexts::keyringLockedWarning);
}

// The template with "%1" replaced by `value` in one pass, so nothing in the value is read as
// a place holder.
QString filledIn(const QString& line, const QString& value) {
    QString filled = line;
    return filled.replace(QStringLiteral("%1"), value);
}

// One round of the MAC search: an echo to the gateway, then its first neighbour row.
QCoro::Task<std::optional<QString>> lookForGatewayMAC(GatewayProbe& probe, QString interface,
                                                      QString gateway) {
    const std::optional<std::uint32_t> address = parseIPv4(gateway);
    if (!address)
        co_return std::nullopt;
    co_await probe.echo(*address);
    const QList<ARPEntry> rows = co_await probe.readARPTable(interface);
    for (const ARPEntry& row : rows) {
        if (row.ip == gateway)
            co_return std::optional<QString>(row.mac);
    }
    co_return std::nullopt;
}

}  // namespace

QString RouterStopLines::noSignInLine(const QString& routerMAC) const {
    return filledIn(noSignIn, routerMAC);
}

QString RouterStopLines::detectionFailedLine(const QString& gateway) const {
    return filledIn(detectionFailed, gateway);
}

const RouterStopLines& routerStopLines(DiagnosticMode mode) {
    switch (mode) {
    case DiagnosticMode::routerDiagnostics: return routerDiagnosticsLines;
    case DiagnosticMode::routerNameTest: return routerNameTestLines;
    case DiagnosticMode::routerRead:
    case DiagnosticMode::routerBlockTest: return zteLines;
    case DiagnosticMode::huaweiFilterStatus:
    case DiagnosticMode::huaweiBlockTest: return huaweiLines;
    case DiagnosticMode::appBlockTest:
    case DiagnosticMode::routerCheck:
    case DiagnosticMode::scan: return plainLines;
    }
    return plainLines;
}

QCoro::Task<std::optional<ResolvedRouterSignIn>> resolveRouterSignIn(DiagnosticMode mode,
                                                                     RouterModeServices& services,
                                                                     LinePrinter print) {
    const RouterStopLines& lines = routerStopLines(mode);
    const std::optional<LocalNetwork> network = co_await services.gatewayProbe->detectNetwork();
    if (!network || !network->gateway) {
        print({lines.noNetwork});
        co_return std::nullopt;
    }
    const QString gateway = *network->gateway;

    std::optional<QString> routerMAC;
    for (int attempt = 0; attempt < routerMACAttempts && !routerMAC; ++attempt)
        routerMAC = co_await lookForGatewayMAC(*services.gatewayProbe, network->interface, gateway);
    if (!routerMAC) {
        print({lines.noRouterMAC});
        co_return std::nullopt;
    }

    // Keyed by the router itself, not by the network identity the monitor uses.
    SignInLookup lookup;
    if (services.signInStore)
        lookup = co_await services.signInStore->load(*routerMAC, SignInAccess::mayPrompt);
    const std::optional<RouterSignIn>& signIn = lookup.signIn;
    if (!signIn) {
        print({lines.noSignInLine(*routerMAC)});
        // The line stays as it is; a sign-in kept in a locked keyring is not a missing one.
        if (lookup.isLocked())
            warnKeyringLocked();
        co_return std::nullopt;
    }
    ResolvedRouterSignIn resolved{*network, gateway, *routerMAC, signIn->user, signIn->password};
    co_return resolved;
}

}  // namespace velmora
