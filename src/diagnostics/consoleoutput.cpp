#include "diagnostics/consoleoutput.h"

#include "router/routerlog.h"

#include <cstdio>

namespace velmora {

namespace {

void write(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

}  // namespace

QByteArray printedLine(const QStringList& items, LineBreaks lineBreaks) {
    const QString line = items.join(u' ');
    if (lineBreaks == LineBreaks::escaped)
        return escapedForLog(line).toUtf8() + '\n';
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

}  // namespace velmora
