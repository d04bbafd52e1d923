/*
 * Builds ICMP echo requests and recognises the replies, working on bytes alone; sending and
 * receiving are left to the caller.
 */
#include "discovery/icmpecho.h"

namespace velmora {

namespace {

constexpr char echoPayload[] = "Corvanix";
constexpr std::uint8_t echoRequestType = 8;
constexpr std::uint8_t echoReplyType = 0;

}  // namespace

std::uint16_t internetChecksum(QByteArrayView bytes) {
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        const std::uint32_t high = std::uint8_t(bytes[i]);
        // An odd last byte is paired with a zero low byte.
        const std::uint32_t low = i + 1 < bytes.size() ? std::uint8_t(bytes[i + 1]) : 0;
        sum += (high << 8) | low;
    }
    // One fold can leave a carry: 0x1FFFF folds to 0x10000, and the second fold brings the carry
    // back into the low 16 bits.
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum += sum >> 16;
    return std::uint16_t(~sum);
}

QByteArray buildEchoRequest(std::uint16_t identifier, std::uint16_t sequence) {
    QByteArray packet(8, '\0');
    packet[0] = char(echoRequestType);
    packet[4] = char(identifier >> 8);
    packet[5] = char(identifier & 0xFF);
    packet[6] = char(sequence >> 8);
    packet[7] = char(sequence & 0xFF);
    packet.append(echoPayload, sizeof echoPayload - 1);
    // Bytes 2 and 3 must still be zero here, as the checksum covers its own field.
    const std::uint16_t checksum = internetChecksum(packet);
    packet[2] = char(checksum >> 8);
    packet[3] = char(checksum & 0xFF);
    return packet;
}

bool isEchoReply(QByteArrayView datagram) {
    if (datagram.isEmpty())
        return false;
    qsizetype start = 0;
    const auto first = std::uint8_t(datagram[0]);
    if (first >= 0x40 && first <= 0x4F) {
        // The low four bits count 32-bit words: 0x45 means a 20-byte header.
        start = (first & 0x0F) * 4;
        if (datagram.size() <= start)
            return false;
    }
    return std::uint8_t(datagram[start]) == echoReplyType;
}

}  // namespace velmora
