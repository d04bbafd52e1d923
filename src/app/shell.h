#pragma once

#include "app/corvaneapp.h"

#include <memory>

namespace velmora {

class Clock;
class LoginItem;
class NetworkMonitor;
class SingleInstance;

// Runs the application over `monitor` on the running QApplication until it quits, by "Quit" or
// by SIGTERM, SIGINT or SIGHUP: the shell, the router changes finished on the way out, then the
// views destroyed before the monitor, and a scan still waiting for its probes let end before the
// monitor goes. `instance`, when given, brings wishes of later launches. Returns the exit status.
int runShell(std::unique_ptr<NetworkMonitor> monitor, const Clock& clock, LoginItem& loginItem,
             CorvaneApp::Options options, SingleInstance* instance);

}  // namespace velmora
