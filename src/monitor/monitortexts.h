#pragma once

#include <QString>

#include <cstdint>

namespace velmora::monitortexts {

// The monitor's own user-visible texts, kept together so the wording stays in one place.
// "This computer" stands where the Mac version said "This Mac".

inline QString starting() { return QStringLiteral("Starting…"); }
inline QString loadingVendors() { return QStringLiteral("Loading manufacturer database…"); }
inline QString downloadingVendors() { return QStringLiteral("Downloading manufacturer database…"); }
inline QString detectingNetwork() { return QStringLiteral("Detecting network…"); }
inline QString notConnected() { return QStringLiteral("Not connected to a network"); }

inline QString probing(qsizetype addresses, const QString& cidr) {
    return QStringLiteral("Probing ") + QString::number(addresses) + QStringLiteral(" addresses on ") +
           cidr + QStringLiteral("…");
}

inline QString resolvingNames(qsizetype devices) {
    return QStringLiteral("Resolving names for ") + QString::number(devices) +
           QStringLiteral(" devices…");
}

inline QString devicesOnline(qsizetype devices) {
    return QString::number(devices) + QStringLiteral(" devices online");
}

// This computer's name in its own device record when the system gives none.
inline QString thisComputer() { return QStringLiteral("This computer"); }

}  // namespace velmora::monitortexts
