#pragma once

#include "diagnostics/commandline.h"
#include "diagnostics/consoleoutput.h"
#include "diagnostics/routermodeservices.h"
#include "discovery/localnetwork.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace velmora {

// The lines a router mode prints when it stops before talking to the router. None of them ever
// carries the user name or the password.
struct RouterStopLines {
    QString noNetwork;        // no network, or one without a gateway
    QString noRouterMAC;      // the gateway never showed up in the neighbour table
    QString noSignIn;         // nothing saved for the router's MAC; "%1" stands for the MAC
    QString detectionFailed;  // no driver, or one of a family the mode cannot use; "%1": gateway

    QString noSignInLine(const QString& routerMAC) const;
    QString detectionFailedLine(const QString& gateway) const;
};

// The stop lines of a mode. Each of the six router modes has a row of its own; the modes that
// never talk to a router get the plainest one.
const RouterStopLines& routerStopLines(DiagnosticMode mode);

// At most this many echo-then-look rounds to find the gateway in the neighbour table.
inline constexpr int routerMACAttempts = 5;

// What the prologue hands the router mode that ran it.
struct ResolvedRouterSignIn {
    LocalNetwork network;
    QString gateway;    // dotted IPv4 text, as the network gives it
    QString routerMAC;  // canonical, from the gateway's neighbour row
    QString user;
    QString password;
};

// The prologue of every router mode: the current network and its gateway, the gateway's MAC from
// the neighbour table (each attempt echoes the gateway first so the table learns it; stale rows
// count) and the sign-in saved under that MAC. When a step finds nothing, prints the mode's stop
// line and gives none, and the mode returns. `services` must outlive the task.
QCoro::Task<std::optional<ResolvedRouterSignIn>> resolveRouterSignIn(DiagnosticMode mode,
                                                                     RouterModeServices& services,
                                                                     LinePrinter print);

}  // namespace velmora
