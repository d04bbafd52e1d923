#pragma once

#include <QStringList>

namespace velmora {

// Writes the items joined by one blank and a line feed to standard output as UTF-8, flushed at
// once so that a mode's lines appear in order even when its output is a pipe.
void printLine(const QStringList& items);

}  // namespace velmora
