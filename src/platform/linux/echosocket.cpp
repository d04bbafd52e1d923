#include "platform/echosocket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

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

class LinuxEchoSocket final : public EchoSocket {
public:
    LinuxEchoSocket(int fd, Kind kind) : m_fd(fd), m_kind(kind) {}
    LinuxEchoSocket(const LinuxEchoSocket&) = delete;
    LinuxEchoSocket& operator=(const LinuxEchoSocket&) = delete;
    ~LinuxEchoSocket() override { ::close(m_fd); }

    Kind kind() const override { return m_kind; }

    SendResult send(std::uint32_t address, const QByteArray& icmpMessage) override {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(address);
        const bool wakeUp = m_kind == Kind::UdpWakeUp;
        target.sin_port = htons(wakeUp ? wakeUpPort : 0);
        const ssize_t sent =
            ::sendto(m_fd, icmpMessage.constData(), wakeUp ? 0 : size_t(icmpMessage.size()),
                     MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        if (sent >= 0)
            return SendResult::Sent;
        // Datagram and UDP sockets report a full send buffer as EAGAIN, raw ones as ENOBUFS.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)
            return SendResult::BufferFull;
        return SendResult::Failed;
    }

    std::optional<Datagram> receive() override {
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

private:
    int m_fd;
    Kind m_kind;
};

class LinuxEchoSockets final : public EchoSockets {
public:
    std::unique_ptr<EchoSocket> open(EchoSocket::Kind kind) override {
        const int fd = openDescriptor(kind);
        if (fd < 0)
            return nullptr;
        // Hundreds of replies can arrive between two reads.
        const int receiveBuffer = 1024 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        const timeval receiveTimeout{0, 100'000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
        return std::make_unique<LinuxEchoSocket>(fd, kind);
    }
};

}  // namespace

EchoSockets& EchoSockets::system() {
    static LinuxEchoSockets sockets;
    return sockets;
}

}  // namespace velmora
