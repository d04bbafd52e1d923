#include "platform/linux/procroute.h"

#include <QList>

#include <linux/route.h>

namespace velmora {

namespace {

// The file prints each address as the hex of its in-memory (network order) bytes read as a
// little-endian number, so the bytes come out reversed.
std::optional<std::uint32_t> readHexAddress(QByteArrayView text) {
    bool ok = false;
    const std::uint32_t raw = text.toByteArray().toUInt(&ok, 16);
    if (!ok || text.size() != 8)
        return std::nullopt;
    return ((raw & 0xFFu) << 24) | ((raw & 0xFF00u) << 8) | ((raw >> 8) & 0xFF00u) | (raw >> 24);
}

}  // namespace

std::optional<DefaultRoute> parseDefaultRoute(QByteArrayView procNetRoute) {
    std::optional<DefaultRoute> best;
    std::uint32_t bestMetric = 0;
    const QList<QByteArray> lines = procNetRoute.toByteArray().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {  // line 0 is the column header
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 8)
            continue;
        const auto destination = readHexAddress(fields[1]);
        const auto gateway = readHexAddress(fields[2]);
        const auto mask = readHexAddress(fields[7]);
        bool flagsOk = false, metricOk = false;
        const unsigned flags = fields[3].toUInt(&flagsOk, 16);
        const std::uint32_t metric = fields[6].toUInt(&metricOk);
        if (!destination || !gateway || !mask || !flagsOk || !metricOk)
            continue;
        if (*destination != 0 || *mask != 0 || !(flags & RTF_UP))
            continue;
        if (best && metric >= bestMetric)
            continue;
        best = DefaultRoute{QString::fromUtf8(fields[0]), std::nullopt};
        if ((flags & RTF_GATEWAY) && *gateway != 0)
            best->gateway = *gateway;
        bestMetric = metric;
    }
    return best;
}

}  // namespace velmora
