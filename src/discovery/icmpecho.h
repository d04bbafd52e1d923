#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace velmora {

// The Internet checksum (RFC 1071) of the bytes, as stored in a header: the complement of the
// folded one's-complement sum of their 16-bit big-endian words.
std::uint16_t internetChecksum(QByteArrayView bytes);

// A 16-byte ICMP echo request with an 8-byte ASCII payload.
QByteArray buildEchoRequest(std::uint16_t identifier, std::uint16_t sequence);

// Whether a datagram read from an ICMP socket is an echo reply. Raw sockets deliver the IPv4
// header in front of the message, datagram sockets do not; both forms are understood.
bool isEchoReply(QByteArrayView datagram);

}  // namespace velmora
