/*
 * Opens the most capable echo socket available and names the kinds.
 */
#include "platform/echosocket.h"

namespace velmora {

std::unique_ptr<EchoSocket> EchoSockets::openBest() {
    // UDP comes last because it receives no replies: it serves only when neither ICMP kind opens.
    for (auto kind : {EchoSocket::Kind::Datagram, EchoSocket::Kind::Raw,
                      EchoSocket::Kind::UdpWakeUp}) {
        if (std::unique_ptr<EchoSocket> socket = open(kind))
            return socket;
    }
    return nullptr;
}

const char* echoSocketKindName(EchoSocket::Kind kind) {
    switch (kind) {
    case EchoSocket::Kind::Datagram:
        return "datagram";
    case EchoSocket::Kind::Raw:
        return "raw";
    case EchoSocket::Kind::UdpWakeUp:
        return "udp";
    }
    // Reached only by a value outside the enum.
    return "unknown";
}

}  // namespace velmora
