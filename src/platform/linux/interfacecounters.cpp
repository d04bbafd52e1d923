/*
 * Reads an interface's byte totals from its statistics files in sysfs, after checking that the
 * name cannot lead to another folder.
 */
#include "platform/interfacecounters.h"

#include <QFile>

namespace velmora {

namespace {

// Interface names become a path below /sys; only a plain kernel interface name may.
bool isInterfaceName(const QString& name) {
    constexpr qsizetype longestName = 15;  // IFNAMSIZ less the terminating zero
    if (name.isEmpty() || name.size() > longestName || name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        // Rejects spaces, control characters, anything outside ASCII, and the slash, which would
        // add a path level.
        if (c.unicode() < 0x21 || c.unicode() > 0x7e || c == u'/')
            return false;
    }
    return true;
}

std::optional<std::uint64_t> readCounter(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // The file's text ends in a line feed: "1024\n" is trimmed and read as 1024. Empty or
    // non-numeric text clears `ok`.
    const std::uint64_t value = file.readAll().trimmed().toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<ByteCounters> interfaceByteCounters(const QString& interface) {
    if (!isInterfaceName(interface))
        return std::nullopt;
    const QString folder = QStringLiteral("/sys/class/net/%1/statistics/").arg(interface);
    const auto received = readCounter(folder + QLatin1String("rx_bytes"));
    const auto sent = readCounter(folder + QLatin1String("tx_bytes"));
    // Both totals or none, so a failed read is never taken for a zero.
    if (!received || !sent)
        return std::nullopt;
    return ByteCounters{*received, *sent};
}

}  // namespace velmora
