#include "diagnostics/consoleoutput.h"

#include <cstdio>

namespace velmora {

void printLine(const QStringList& items) {
    const QByteArray line = items.join(u' ').toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

}  // namespace velmora
