#pragma once

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

namespace velmora {

class Clock;

// Organisation names by MAC prefix value: the top `length` bits of the 48-bit address read as a
// number, first octet most significant (the 24-bit prefix of 00:1b:c5:... is 0x1BC5).
using VendorPrefixMap = QHash<quint64, QString>;
// One map per prefix length (24, 28, 36); a length is present only when a prefix of it was read.
using VendorPrefixTables = QMap<int, VendorPrefixMap>;

// The manufacturer (OUI) database: MAC prefixes of 24, 28 and 36 bits to the organisation that
// registered them. A value, immutable once built; an empty table answers none to every lookup.
struct VendorTable {
    VendorPrefixTables tables;

    bool operator==(const VendorTable&) const = default;

    // The number of prefixes over all lengths.
    qsizetype count() const;

    // The organisation of a MAC address, the longest known prefix first. Takes 12 hexadecimal
    // digits, with or without colons (no other separators); a private (locally administered)
    // address answers none whatever the table holds.
    std::optional<QString> lookup(QStringView mac) const;

    // The table from the cache in the application-support folder while it is at most 30 days old
    // by `clock`, else (or always, with `forceRefresh`) from the first source that delivers, which
    // then replaces the cache. Never fails: a failed download is logged and the old cache used
    // however old it is; without a readable cache the table is empty. Blocking work runs off the
    // calling thread; the task finishes on it.
    static QCoro::Task<VendorTable> load(bool forceRefresh, const Clock* clock);
    static QCoro::Task<VendorTable> load(bool forceRefresh);
};

}  // namespace velmora
