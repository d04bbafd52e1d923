#pragma once

#include "model/device.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace velmora {

// The text without spaces and tabs at either end. Line breaks stay: a trailing line break is
// no part of a MAC and must not be forgiven.
QStringView trimSpacesAndTabs(QStringView text);

// The canonical MAC form (six lower-case two-digit groups joined by ":"), or none when the
// text is no MAC address. Accepts "-" separators, one-digit groups and the bare 12-digit form.
std::optional<QString> normalizeMAC(QStringView text);

// Dotted IPv4 text to a number with the first piece most significant. Leading zeros are
// decimal; nothing is trimmed; empty pieces are skipped.
std::optional<std::uint32_t> parseIPv4(QStringView text);
QString formatIPv4(std::uint32_t address);

// A host name without its domain part; none for an empty name or a bare IPv4 address.
std::optional<QString> shortHostName(const std::optional<QString>& name);

// The most of a name read from a router or the network that is kept, in characters: the longest
// a DNS name can be. Longer names are cut where they come in, before they reach a device, the
// history or the terminal.
inline constexpr qsizetype longestName = 255;

// `name` cut to its first longestName characters (Unicode code points; a surrogate pair is never
// split). Shorter names as they are.
QString boundedName(QString name);
std::optional<QString> boundedName(std::optional<QString> name);

// Stable, ascending by numeric address; devices whose address does not parse come first.
void sortDevicesByIPv4(QList<Device>& devices);

}  // namespace velmora
