/*
 * Finds computer names by asking hosts directly over UDP. One fixed request goes to each valid
 * address through a single socket, and replies are then read until the time is up, so hosts answer
 * in parallel and in any order. A reply is matched to its host by sender address, not by
 * transaction id. Parsing works on raw byte offsets and checks them against the reply's size
 * before reading.
 */
#include "discovery/netbios.h"

#include "model/addresses.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace velmora {

namespace {

constexpr std::uint16_t netbiosPort = 137;
// Byte 56 holds the entry count and the entries follow from 57. Each has 15 name bytes, one suffix
// byte and two flag bytes, 18 in all.
constexpr qsizetype nameCountOffset = 56;
constexpr qsizetype firstEntryOffset = 57;
constexpr qsizetype entryLength = 18;
constexpr qsizetype nameLength = 15;
constexpr std::uint8_t workstationSuffix = 0x00;
constexpr std::uint8_t groupFlag = 0x80;

// High byte first, as the network expects: 0x1337 becomes 0x13, 0x37.
void appendWord(QByteArray& bytes, std::uint16_t value) {
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

}  // namespace

QByteArray buildNodeStatusRequest() {
    QByteArray request;
    appendWord(request, 0x1337);  // transaction id
    appendWord(request, 0x0000);  // flags
    appendWord(request, 1);       // questions
    appendWord(request, 0);       // answers
    appendWord(request, 0);       // authority records
    appendWord(request, 0);       // additional records
    // The wildcard name "*" padded with zeros to 16 bytes, each nibble written as a letter.
    request.append(char(32));
    QByteArray name(16, '\0');
    name[0] = '*';
    for (char byte : name) {
        // '*' is 0x2A and goes out as "CK" (2 and 10 counted from 'A'); a zero byte becomes "AA".
        request.append(char('A' + ((std::uint8_t(byte) >> 4) & 0x0F)));
        request.append(char('A' + (std::uint8_t(byte) & 0x0F)));
    }
    request.append('\0');
    appendWord(request, 0x0021);  // NBSTAT
    appendWord(request, 0x0001);  // IN
    // 12 header bytes, 1 length byte, 32 letters, 1 terminator and 4 bytes of type and class make
    // 50.
    return request;
}

std::optional<QString> readNodeStatusName(QByteArrayView reply) {
    if (reply.size() < firstEntryOffset)
        return std::nullopt;
    const int announced = std::uint8_t(reply[nameCountOffset]);
    for (int entry = 0; entry < announced; ++entry) {
        const qsizetype start = firstEntryOffset + entry * entryLength;
        // The count byte may announce more entries than arrived. The second entry starts at 75, so
        // it is read only from a reply of 93 bytes or more.
        if (start + entryLength > reply.size())
            break;
        const auto suffix = std::uint8_t(reply[start + nameLength]);
        const auto flags = std::uint8_t(reply[start + nameLength + 1]);
        // A group name is shared by several machines and identifies none of them.
        if (suffix != workstationSuffix || (flags & groupFlag))
            continue;
        const QString name = QString::fromUtf8(reply.sliced(start, nameLength));
        const QStringView trimmed = trimSpacesAndTabs(name);
        if (trimmed.isEmpty())
            return std::nullopt;
        // Fifteen bytes at most on the wire; cut all the same, as every name from outside is.
        return boundedName(trimmed.toString());
    }
    return std::nullopt;
}

QMap<QString, QString> queryNetBIOSNames(const QStringList& ips, std::chrono::milliseconds wait) {
    QMap<QString, QString> names;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return names;

    const QByteArray request = buildNodeStatusRequest();
    for (const QString& ip : ips) {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(netbiosPort);
        // An address that does not parse is skipped and simply gets no entry in the result.
        if (::inet_pton(AF_INET, ip.toLatin1().constData(), &target.sin_addr) != 1)
            continue;
        ::sendto(fd, request.constData(), size_t(request.size()), 0,
                 reinterpret_cast<const sockaddr*>(&target), sizeof target);
    }

    // Counted from the last request, so sending does not eat into the waiting time.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    QByteArray buffer(2048, '\0');
    while (std::chrono::steady_clock::now() < deadline) {
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t received = ::recvfrom(fd, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received < 0) {
            // Without the nap the non-blocking read would spin; waiting replies are read without a
            // pause between them.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // Only the bytes just received are parsed, since the buffer still holds the rest of any
        // longer earlier reply.
        if (auto name = readNodeStatusName(QByteArrayView(buffer).first(received)))
            names.insert(formatIPv4(ntohl(sender.sin_addr.s_addr)), *name);
    }
    ::close(fd);
    return names;
}

}  // namespace velmora
