#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>

namespace velmora {

// One socket that can wake every address of a subnet. Which kind a process may open depends on
// its rights: ICMP datagram sockets need the group to be inside net.ipv4.ping_group_range, raw
// ICMP sockets need CAP_NET_RAW, and a UDP socket is always allowed but only makes the kernel
// resolve each address (the neighbour table learns every live host; nobody answers a ping).
class EchoSocket {
public:
    enum class Kind { Datagram, Raw, UdpWakeUp };

    enum class SendResult {
        Sent,
        // The send buffer is full: requests to addresses that are still being resolved stay
        // charged to their socket until the neighbour answers or gives up, seconds later.
        BufferFull,
        // The system had no room for it: nothing was sent. Mostly the kernel's neighbour table,
        // one for the whole machine, which refuses an address it would have to start resolving
        // while it is full; entries of addresses that never answered clear seconds later.
        NoRoom,
        Failed,
    };

    struct Datagram {
        QByteArray bytes;
        std::uint32_t sender = 0;
    };

    virtual ~EchoSocket() = default;

    virtual Kind kind() const = 0;
    // Whether echo replies can come back on this socket at all.
    bool receivesReplies() const { return kind() != Kind::UdpWakeUp; }

    // Sends an ICMP message (or, for the UDP kind, a wake-up datagram) to an IPv4 address,
    // without blocking.
    virtual SendResult send(std::uint32_t address, const QByteArray& icmpMessage) = 0;
    // One waiting datagram, without blocking; none when nothing is waiting.
    virtual std::optional<Datagram> receive() = 0;
};

// Opens echo sockets; tests hand in fakes.
class EchoSockets {
public:
    virtual ~EchoSockets() = default;

    // None when this process may not open that kind.
    virtual std::unique_ptr<EchoSocket> open(EchoSocket::Kind kind) = 0;
    // The first kind this process may open, in the order of `EchoSocket::Kind`.
    std::unique_ptr<EchoSocket> openBest();

    // The operating system's sockets.
    static EchoSockets& system();
};

const char* echoSocketKindName(EchoSocket::Kind kind);

}  // namespace velmora
