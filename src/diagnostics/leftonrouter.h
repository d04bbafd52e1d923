#pragma once

#include <QString>

namespace velmora {

// What a mode that changes the router would leave there, should the process end before the mode
// puts it back (a second Ctrl-C). The mode sets it as it changes the router and clears it once
// the router is put back; the signal handler that ends the process writes it on stderr.
namespace leftonrouter {

// `what` completes "the router may still hold ...". Main thread only.
void note(const QString& what);
void clear();
// Writes the note, if any, on stderr. Async-signal-safe: only write(2) on prepared bytes.
void writeNote();

}  // namespace leftonrouter

}  // namespace velmora
