#pragma once

namespace velmora {

// The process entry's one decision: a diagnostic option among the arguments runs that mode on a
// plain event loop and ends the process with status 0 when the mode is done; without one the
// application starts. Returns the process's exit status.
int dispatchCommandLine(int argc, char** argv);

}  // namespace velmora
