#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>
#include <map>
#include <optional>

namespace velmora::netlink {

// One message of a netlink reply: its header fields and the bytes after the header.
struct Message {
    std::uint16_t type = 0;
    QByteArray payload;
};

// Splits a received buffer into its messages; a truncated or malformed tail is dropped.
QList<Message> splitMessages(QByteArrayView buffer);

// The attributes (rtattr and nlattr share one layout) of a payload region, by type. Nested and
// byte-order flags are masked off the type; a later attribute of the same type wins.
std::map<std::uint16_t, QByteArray> attributes(QByteArrayView region);

// Appends one attribute to a request under construction.
void appendAttribute(QByteArray& request, std::uint16_t type, QByteArrayView value);

// A request header with room for `body`, sequence number 1; flags as given.
QByteArray request(std::uint16_t type, std::uint16_t flags, QByteArrayView body);

// Sends one request on a fresh socket of the protocol and collects every reply message up to
// the end of a dump (or the first answer of a plain request). None when the socket cannot be
// used or the kernel answered with an error.
std::optional<QList<Message>> exchange(int protocol, const QByteArray& request);

}  // namespace velmora::netlink
