#include "diagnostics/consoleoutput.h"

#include <cstdio>

namespace velmora {

namespace {

void writeLine(const QStringList& items, std::FILE* stream) {
    const QByteArray line = items.join(u' ').toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stream);
    std::fflush(stream);
}

}  // namespace

void printLine(const QStringList& items) {
    writeLine(items, stdout);
}

void printWarning(const QStringList& items) {
    writeLine(items, stderr);
}

QStringList folderWarning(const QString& folder, const QString& reason) {
    return {QStringLiteral("warning: can't write to"), folder + u':', reason};
}

}  // namespace velmora
