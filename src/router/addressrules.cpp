/*
 * Decides whether a recorded block explains an existing rule, stopping at the first record that
 * does.
 */
#include "router/addressrules.h"

namespace velmora {

bool recordAccountsForRule(const QString& address, const std::optional<QString>& holder,
                           const RecordedBlocks& records, const QSet<QString>& holding) {
    for (auto record = records.cbegin(); record != records.cend(); ++record) {
        if (record.value()) {
            // A record that names a different address is passed over, even when its device is the
            // holder.
            if (*record.value() == address)
                return true;
        } else if (holder ? *holder == record.key() : !holding.contains(record.key())) {
            return true;
        }
    }
    return false;
}

}  // namespace velmora
