/*
 * Builds netlink requests, sends them over a short-lived socket and cuts the answers into messages
 * and attributes. A caller starts with request(), may extend it with appendAttribute(), and hands
 * the bytes to exchange(), which passes each received buffer through splitMessages(). Both
 * attributes() and splitMessages() walk length-prefixed records padded to four bytes and copy out
 * what they find, so the results outlive the buffer they came from.
 */
#include "platform/linux/netlink.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace velmora::netlink {

namespace {

// Rounds up to a multiple of four: 13 becomes 16, while 12 stays 12.
constexpr int alignTo4(int length) {
    return (length + 3) & ~3;
}

template <typename T>
T readAt(QByteArrayView bytes, qsizetype offset) {
    // Copying avoids reading a struct from an address that may not be aligned for it. At least
    // sizeof(T) bytes must remain at the offset.
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Closes the descriptor whatever way the exchange ends.
class SocketGuard {
public:
    explicit SocketGuard(int fd) : m_fd(fd) {}
    ~SocketGuard() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

QList<Message> splitMessages(QByteArrayView buffer) {
    QList<Message> messages;
    qsizetype offset = 0;
    while (buffer.size() - offset >= qsizetype(sizeof(nlmsghdr))) {
        const auto header = readAt<nlmsghdr>(buffer, offset);
        // A length below the header's own size would give the body a negative size, and one beyond
        // the remaining bytes would reach outside the buffer.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > buffer.size() - offset)
            break;
        const QByteArrayView body = buffer.sliced(offset + sizeof(nlmsghdr),
                                                  header.nlmsg_len - sizeof(nlmsghdr));
        messages.append({header.nlmsg_type, body.toByteArray()});
        // Padding can carry the offset past the end after the last message; the signed difference
        // in the loop condition is then negative and ends the walk.
        offset += alignTo4(int(header.nlmsg_len));
    }
    return messages;
}

std::map<std::uint16_t, QByteArray> attributes(QByteArrayView region) {
    std::map<std::uint16_t, QByteArray> found;
    qsizetype offset = 0;
    while (region.size() - offset >= qsizetype(sizeof(nlattr))) {
        const auto header = readAt<nlattr>(region, offset);
        if (header.nla_len < sizeof(nlattr) || header.nla_len > region.size() - offset)
            break;
        const auto type = std::uint16_t(header.nla_type & NLA_TYPE_MASK);
        found[type] = region.sliced(offset + sizeof(nlattr), header.nla_len - sizeof(nlattr))
                          .toByteArray();
        offset += alignTo4(header.nla_len);
    }
    return found;
}

void appendAttribute(QByteArray& request, std::uint16_t type, QByteArrayView value) {
    nlattr header{};
    header.nla_len = std::uint16_t(sizeof header + value.size());
    header.nla_type = type;
    request.append(reinterpret_cast<const char*>(&header), sizeof header);
    request.append(value.data(), value.size());
    // nla_len leaves the padding out but the message length below counts it: a 5-byte value gives
    // nla_len 9 and takes up 12 bytes.
    request.append(QByteArray(alignTo4(header.nla_len) - header.nla_len, '\0'));
    // The request must already begin with a netlink header, because its length is rewritten here
    // to cover the grown buffer.
    nlmsghdr message;
    std::memcpy(&message, request.constData(), sizeof message);
    message.nlmsg_len = std::uint32_t(request.size());
    std::memcpy(request.data(), &message, sizeof message);
}

QByteArray request(std::uint16_t type, std::uint16_t flags, QByteArrayView body) {
    nlmsghdr header{};
    header.nlmsg_len = std::uint32_t(sizeof header + alignTo4(int(body.size())));
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = 1;
    QByteArray bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(body.data(), body.size());
    bytes.append(QByteArray(alignTo4(int(body.size())) - body.size(), '\0'));
    return bytes;
}

std::optional<QList<Message>> exchange(int protocol, const QByteArray& request) {
    SocketGuard socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol));
    if (socket.fd() < 0)
        return std::nullopt;
    timeval timeout{1, 0};  // the kernel answers at once; never hang a scan on it
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.fd(), request.constData(), size_t(request.size()), 0,
                 reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::nullopt;

    // NLM_F_DUMP combines two bits, so a test for a nonzero result would also accept a request
    // with just one of them.
    const bool dump = (readAt<nlmsghdr>(request, 0).nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
    QList<Message> replies;
    QByteArray buffer(64 * 1024, '\0');
    for (;;) {
        const ssize_t received = ::recv(socket.fd(), buffer.data(), size_t(buffer.size()), 0);
        // A timeout or error discards the replies collected so far, so a dump cut short is not
        // mistaken for a complete one.
        if (received <= 0)
            return std::nullopt;
        for (Message& message : splitMessages(QByteArrayView(buffer).first(received))) {
            if (message.type == NLMSG_DONE)
                return replies;
            if (message.type == NLMSG_ERROR) {
                if (message.payload.size() < qsizetype(sizeof(int)) ||
                    readAt<int>(message.payload, 0) != 0)
                    return std::nullopt;
                return replies;  // a bare acknowledgement
            }
            replies.append(std::move(message));
        }
        // A plain request has no closing NLMSG_DONE to wait for, so the first buffer with a reply
        // ends it.
        if (!dump && !replies.isEmpty())
            return replies;
    }
}

}  // namespace velmora::netlink
