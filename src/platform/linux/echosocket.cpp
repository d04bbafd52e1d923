#include "platform/echosocket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velmora {

namespace {

// The discard service: a live host that runs nothing there answers with a port-unreachable
// error at most, which nobody reads.
constexpr std::uint16_t wakeUpPort = 9;

int openDescriptor(EchoSocket::Kind kind) {
    switch (kind) {
    case EchoSocket::Kind::Datagram:
        return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    case EchoSocket::Kind::Raw:
        return ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    case EchoSocket::Kind::UdpWakeUp:
        return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    }
    return -1;
}

}  // namespace

std::optional<EchoSocket> EchoSocket::openBest() {
    for (Kind kind : {Kind::Datagram, Kind::Raw, Kind::UdpWakeUp}) {
        if (auto socket = open(kind))
            return socket;
    }
    return std::nullopt;
}

std::optional<EchoSocket> EchoSocket::open(Kind kind) {
    const int fd = openDescriptor(kind);
    if (fd < 0)
        return std::nullopt;
    // Hundreds of replies can arrive between two reads.
    const int receiveBuffer = 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const timeval receiveTimeout{0, 100'000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
    return EchoSocket(fd, kind);
}

EchoSocket::EchoSocket(EchoSocket&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_kind(other.m_kind) {}

EchoSocket& EchoSocket::operator=(EchoSocket&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_kind = other.m_kind;
    }
    return *this;
}

EchoSocket::~EchoSocket() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void EchoSocket::send(std::uint32_t address, const QByteArray& icmpMessage) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(address);
    const bool wakeUp = m_kind == Kind::UdpWakeUp;
    target.sin_port = htons(wakeUp ? wakeUpPort : 0);
    ::sendto(m_fd, icmpMessage.constData(), wakeUp ? 0 : size_t(icmpMessage.size()), 0,
             reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

std::optional<EchoSocket::Datagram> EchoSocket::receive() {
    QByteArray buffer(1500, '\0');
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    // A pending ICMP error (host unreachable, ...) is reported once in place of data; the
    // replies queued behind it are still there.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t received =
            ::recvfrom(m_fd, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT,
                       reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received >= 0) {
            buffer.truncate(received);
            return Datagram{buffer, ntohl(sender.sin_addr.s_addr)};
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
    }
    return std::nullopt;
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
    return "unknown";
}

}  // namespace velmora
