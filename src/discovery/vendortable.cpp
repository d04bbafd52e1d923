#include "discovery/vendortable.h"

#include "discovery/hexdigits.h"
#include "discovery/privatemac.h"

namespace velmora {

namespace {

// The 48-bit address in `mac`, which must be 12 hexadecimal digits once colons are left out.
std::optional<quint64> addressValue(QStringView mac) {
    quint64 value = 0;
    int digits = 0;
    for (const QChar c : mac) {
        if (c == QLatin1Char(':'))
            continue;
        const int digit = hexDigitValue(c);
        if (digit < 0 || ++digits > 12)
            return std::nullopt;
        value = (value << 4) | static_cast<quint64>(digit);
    }
    if (digits != 12)
        return std::nullopt;
    return value;
}

}  // namespace

qsizetype VendorTable::count() const {
    qsizetype total = 0;
    for (const VendorPrefixMap& map : tables)
        total += map.size();
    return total;
}

std::optional<QString> VendorTable::lookup(QStringView mac) const {
    const auto address = addressValue(mac);
    if (!address || isPrivateMAC(mac) || tables.isEmpty())
        return std::nullopt;
    // Longest first: a 36-bit block is a part of some 24-bit block sold on to another maker.
    for (const int length : {36, 28, 24}) {
        const auto map = tables.constFind(length);
        if (map == tables.cend())
            continue;
        const auto hit = map->constFind(*address >> (48 - length));
        if (hit != map->cend())
            return hit.value();
    }
    return std::nullopt;
}

}  // namespace velmora
