// A datagram read from an ICMP socket (raw, with its IPv4 header, or datagram).

#include "fuzztarget.h"

#include "discovery/icmpecho.h"

VELMORA_FUZZ_TARGET(data, size) {
    const QByteArray datagram = velmora::fuzz::bytes(data, size);
    velmora::isEchoReply(datagram);
    velmora::internetChecksum(datagram);
    return 0;
}
