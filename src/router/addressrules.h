#pragma once

#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace velmora {

// Families that block a device by its address keep one rule per address, and the device's
// address may change hands while its block stands. These say which rule of ours belongs to which
// recorded block.

// The caller's block records as such a family sees them: each blocked MAC with the address its
// block's rule was made for, where the record names one.
using RecordedBlocks = QMap<QString, std::optional<QString>>;

// A reading of our own block rules: each address one of them names, with the MAC of the device
// that holds that address now, none when no device can be told to.
using RuleHolders = QMap<QString, std::optional<QString>>;

// Whether one of `records` accounts for a rule of ours on `address`: a record made for that
// address; a record without an address whose device holds it now (`holder`); or, while no device
// holds it, a record without an address whose device holds none at all now (`holding`: the MACs
// of the devices that do), since its rule may be this one.
bool recordAccountsForRule(const QString& address, const std::optional<QString>& holder,
                           const RecordedBlocks& records, const QSet<QString>& holding);

}  // namespace velmora
