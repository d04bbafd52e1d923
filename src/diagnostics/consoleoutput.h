#pragma once

#include <QStringList>

#include <functional>

namespace velmora {

// Where a mode prints its lines: printLine for the program, a collector in tests.
using LinePrinter = std::function<void(const QStringList& items)>;

// Writes the items joined by one blank and a line feed to standard output as UTF-8, flushed at
// once so that a mode's lines appear in order even when its output is a pipe.
void printLine(const QStringList& items);

}  // namespace velmora
