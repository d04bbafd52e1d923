#pragma once

#include <QByteArray>
#include <QStringList>

#include <functional>

namespace velmora {

// Where a mode prints its lines: printLine for the program, a collector in tests.
using LinePrinter = std::function<void(const QStringList& items)>;

// What a line feed inside an item becomes on the terminal.
enum class LineBreaks {
    // Written escaped ("\n"), like every other control character: one item, one line.
    escaped,
    // Kept, for the one mode whose output shows a router's reply as it stands; the other
    // control characters are still escaped.
    kept,
};

// The bytes of one printed line: the items joined by one blank, in UTF-8, ended by a line feed.
// Items carry names, rule texts and error sentences from routers and the network: their control
// characters are escaped as the router log writes them, so that no text can move the cursor,
// retitle the terminal or forge a line of its own.
QByteArray printedLine(const QStringList& items, LineBreaks lineBreaks = LineBreaks::escaped);

// Writes printedLine(items) to standard output, flushed at once so that a mode's lines appear
// in order even when its output is a pipe.
void printLine(const QStringList& items);
// The same with the items' line feeds kept.
void printLineKeepingBreaks(const QStringList& items);

// The same on standard error, for what goes wrong beside a mode's own lines (a folder that cannot
// be written), so that standard output keeps exactly the lines the mode prints.
void printWarning(const QStringList& items);

// The one warning of a folder that cannot be written: "warning: can't write to <folder>: <why>".
QStringList folderWarning(const QString& folder, const QString& reason);

}  // namespace velmora
