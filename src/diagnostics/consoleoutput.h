#pragma once

#include <QStringList>

#include <functional>

namespace velmora {

// Where a mode prints its lines: printLine for the program, a collector in tests.
using LinePrinter = std::function<void(const QStringList& items)>;

// Writes the items joined by one blank and a line feed to standard output as UTF-8, flushed at
// once so that a mode's lines appear in order even when its output is a pipe.
void printLine(const QStringList& items);

// The same on standard error, for what goes wrong beside a mode's own lines (a folder that cannot
// be written), so that standard output keeps exactly the lines the mode prints.
void printWarning(const QStringList& items);

// The one warning of a folder that cannot be written: "warning: can't write to <folder>: <why>".
QStringList folderWarning(const QString& folder, const QString& reason);

}  // namespace velmora
