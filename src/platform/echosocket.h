#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace velmora {

// One socket that can wake every address of a subnet. Which kind a process may open depends on
// its rights: ICMP datagram sockets need the group to be inside net.ipv4.ping_group_range, raw
// ICMP sockets need CAP_NET_RAW, and a UDP socket is always allowed but only makes the kernel
// resolve each address (the neighbour table learns every live host; nobody answers a ping).
class EchoSocket {
public:
    enum class Kind { Datagram, Raw, UdpWakeUp };

    // The first kind this process may open, in the order above.
    static std::optional<EchoSocket> openBest();
    static std::optional<EchoSocket> open(Kind kind);

    EchoSocket(EchoSocket&& other) noexcept;
    EchoSocket& operator=(EchoSocket&& other) noexcept;
    EchoSocket(const EchoSocket&) = delete;
    EchoSocket& operator=(const EchoSocket&) = delete;
    ~EchoSocket();

    Kind kind() const { return m_kind; }
    // Whether echo replies can come back on this socket at all.
    bool receivesReplies() const { return m_kind != Kind::UdpWakeUp; }

    // Sends an ICMP message (or, for the UDP kind, a wake-up datagram) to an IPv4 address.
    // Failures are ignored: that host simply does not answer.
    void send(std::uint32_t address, const QByteArray& icmpMessage);

    struct Datagram {
        QByteArray bytes;
        std::uint32_t sender = 0;
    };
    // One waiting datagram, without blocking; none when nothing is waiting.
    std::optional<Datagram> receive();

private:
    EchoSocket(int fd, Kind kind) : m_fd(fd), m_kind(kind) {}

    int m_fd = -1;
    Kind m_kind = Kind::Datagram;
};

const char* echoSocketKindName(EchoSocket::Kind kind);

}  // namespace velmora
