/*
 * Joins a line's items, escapes them and writes the resulting bytes to standard output or standard
 * error, flushing after each line.
 */
#include "diagnostics/consoleoutput.h"

#include "router/routerlog.h"

#include <cstdio>

namespace velmora {

namespace {

void write(const QByteArray& line, std::FILE* stream = stdout) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stream);
    std::fflush(stream);
}

}  // namespace

QByteArray printedLine(const QStringList& items, LineBreaks lineBreaks) {
    const QString line = items.join(u' ');
    if (lineBreaks == LineBreaks::escaped)
        return escapedForLog(line).toUtf8() + '\n';
    // Split before escaping, because escapedForLog would also turn the line feeds into visible
    // text. Joined again, "a\nb" stays two lines, with the other control characters of each piece
    // escaped.
    QStringList pieces = line.split(u'\n');
    for (QString& piece : pieces)
        piece = escapedForLog(piece);
    return pieces.join(u'\n').toUtf8() + '\n';
}

void printLine(const QStringList& items) {
    write(printedLine(items));
}

void printLineKeepingBreaks(const QStringList& items) {
    write(printedLine(items, LineBreaks::kept));
}

void printWarning(const QStringList& items) {
    write(printedLine(items), stderr);
}

QStringList folderWarning(const QString& folder, const QString& reason) {
    return {QStringLiteral("warning: can't write to"), folder + u':', reason};
}

}  // namespace velmora
