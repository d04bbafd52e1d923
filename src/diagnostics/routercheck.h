#pragma once

#include "diagnostics/consoleoutput.h"
#include "router/routerhttp.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

namespace velmora {

// Every request of "--router-check" waits this long at most.
inline constexpr std::chrono::seconds routerCheckTimeout{10};
// How much of each sign-in reply the check shows, in user-perceived characters.
inline constexpr qsizetype routerCheckEntryLength = 120;
inline constexpr qsizetype routerCheckTokenLength = 80;

// "--router-check <host>": without signing in, asks the ZTE gateway at `host` (over HTTPS, the
// default port) for its start page and its two sign-in endpoints, and prints whether its session
// cookie stayed the same across them, then the beginning of each endpoint's reply. A failed
// request counts as an empty reply; three lines are always printed.
QCoro::Task<> runRouterCheckCommand(QString host, RouterHTTPFactory makeHTTP, LinePrinter print);
// The same over the network, printing to standard output; the replies keep their line breaks.
QCoro::Task<> runRouterCheckCommand(QString host);

}  // namespace velmora
