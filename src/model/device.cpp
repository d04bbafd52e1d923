/*
 * Derives online state and sort values from a device's stored fields. Only the last session is
 * examined, so the newest must stay at the end of the list.
 */
#include "model/device.h"

#include "model/addresses.h"

namespace velmora {

QDateTime distantPast() {
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

bool Device::isOnline() const {
    return !sessions.isEmpty() && !sessions.last().end.has_value();
}

std::optional<QDateTime> Device::onlineSince() const {
    if (!isOnline())
        return std::nullopt;
    return sessions.last().start;
}

QDateTime Device::onlineSinceSortKey() const {
    // Offline devices get the earliest time and sort first in ascending order.
    return onlineSince().value_or(distantPast());
}

std::uint32_t Device::ipSortKey() const {
    return parseIPv4(ip).value_or(0);
}

QString Device::routerLinkSortKey() const {
    // "~" sorts after letters and digits, so devices without a link come last.
    return routerLink.value_or(QStringLiteral("~"));
}

}  // namespace velmora
