#include "platform/echosocket.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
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

// Raw and UDP sockets hide a request that the neighbour table refused behind a successful send
// unless they report errors (IP_RECVERR); ICMP datagram sockets always say so.
bool reportsErrors(EchoSocket::Kind kind) {
    return kind != EchoSocket::Kind::Datagram;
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
        // A socket that reports errors fails its next send once with the ICMP error that an
        // earlier request drew (port or host unreachable); that send never left, so try again.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const ssize_t sent =
                ::sendto(m_fd, icmpMessage.constData(), wakeUp ? 0 : size_t(icmpMessage.size()),
                         MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&target), sizeof target);
            if (sent >= 0)
                return SendResult::Sent;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return SendResult::BufferFull;
            // A refused neighbour entry, or a queue that dropped the request. Raw sockets report
            // a full send buffer this way too.
            if (errno == ENOBUFS)
                return m_kind == Kind::Raw && sendBufferNearlyFull() ? SendResult::BufferFull
                                                                     : SendResult::NoRoom;
            if (!reportsErrors(m_kind))
                break;
        }
        return SendResult::Failed;
    }

    std::optional<Datagram> receive() override {
        if (reportsErrors(m_kind))
            dropReportedErrors();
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
    // A raw socket may hold up to twice SO_SNDBUF of requests; the last one needs about a
    // kilobyte more.
    bool sendBufferNearlyFull() const {
        int queued = 0;
        int size = 0;
        socklen_t length = sizeof size;
        if (::ioctl(m_fd, SIOCOUTQ, &queued) != 0 ||
            ::getsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0)
            return true;
        return queued + 4096 > 2 * size;
    }

    // Every ICMP error about a request (an absent host's, a closed port's) also waits in the
    // socket's error queue, charged to the receive buffer that the replies need.
    void dropReportedErrors() {
        char scratch[64];
        for (int dropped = 0; dropped < 4096; ++dropped) {
            if (::recv(m_fd, scratch, sizeof scratch, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
                return;
        }
    }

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
        if (reportsErrors(kind)) {
            const int on = 1;
            ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
        }
        return std::make_unique<LinuxEchoSocket>(fd, kind);
    }
};

}  // namespace

EchoSockets& EchoSockets::system() {
    static LinuxEchoSockets sockets;
    return sockets;
}

}  // namespace velmora
