#pragma once

#include <QString>

namespace velmora {

// The folder every file of the program lives in: "Corvane" inside the user's data folder
// (~/.local/share/Corvane). Made on each call when missing, readable by the owner only; a
// failure to make it is ignored and the path returned all the same. Safe from any thread.
QString appSupportDirectory();

}  // namespace velmora
