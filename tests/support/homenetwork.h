#pragma once

#include "discovery/localnetwork.h"

#include <QString>

namespace velmora::test {

// The network most monitor tests run on: 192.168.1.0/24 behind 192.168.1.1, this computer at
// .10 on a wired interface, Wi-Fi name "Home".
inline const QString homeThisMAC = QStringLiteral("00:11:22:00:00:10");
inline const QString homeGatewayMAC = QStringLiteral("00:11:22:00:00:01");

inline LocalNetwork homeNetwork() {
    return LocalNetwork{QStringLiteral("eth0"), QStringLiteral("192.168.1.10"),
                        QStringLiteral("255.255.255.0"), QStringLiteral("192.168.1.1"),
                        QStringLiteral("Home"), homeThisMAC};
}

}  // namespace velmora::test
