#pragma once

#include "discovery/localnetwork.h"
#include "support/runtimetext.h"

#include <QString>

namespace velmora::test {

// The network most monitor tests run on: 192.168.1.0/24 behind 192.168.1.1, this computer at
// .10 on a wired interface, Wi-Fi name "Home".
// Its texts are built at run time, as the system reads them (jsonText()).
inline const QString homeThisMAC = jsonText("00:11:22:00:00:10");
inline const QString homeGatewayMAC = jsonText("00:11:22:00:00:01");

inline LocalNetwork homeNetwork() {
    return LocalNetwork{jsonText("eth0"),          jsonText("192.168.1.10"),
                        jsonText("255.255.255.0"), jsonText("192.168.1.1"),
                        jsonText("Home"),          homeThisMAC};
}

}  // namespace velmora::test
