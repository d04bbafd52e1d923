#include "discovery/icmpecho.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

TEST(InternetChecksumTest, FoldsCarriesAndPadsOddLengths) {
    // The worked example of RFC 1071: sum ddf2, stored as its complement.
    EXPECT_EQ(internetChecksum(bytes({0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7})), 0x220d);
    EXPECT_EQ(internetChecksum(bytes({0x01})), 0xfeff);  // odd byte is a word's high byte
    EXPECT_EQ(internetChecksum({}), 0xffff);
    // ffff + ffff + 0002 = 2 0000: the fold gives 0002; ffff + 0001 folds to 0001 again.
    EXPECT_EQ(internetChecksum(bytes({0xff, 0xff, 0xff, 0xff, 0x00, 0x02})), 0xfffd);
    EXPECT_EQ(internetChecksum(bytes({0xff, 0xff, 0x00, 0x01})), 0xfffe);
}

TEST(EchoRequestTest, HasTheWireLayoutAndAValidChecksum) {
    const QByteArray packet = buildEchoRequest(0xBEEF, 0x0102);
    ASSERT_EQ(packet.size(), 16);
    EXPECT_EQ(packet.left(2), bytes({8, 0}));
    EXPECT_EQ(packet.mid(4, 4), bytes({0xbe, 0xef, 0x01, 0x02}));
    EXPECT_EQ(packet.mid(8), "Corvanix");
    // A packet with its checksum in place sums to all ones, which complements to zero.
    EXPECT_EQ(internetChecksum(packet), 0);
    QByteArray zeroed = packet;
    zeroed[2] = zeroed[3] = 0;
    EXPECT_EQ((std::uint8_t(packet[2]) << 8) | std::uint8_t(packet[3]), internetChecksum(zeroed));
}

TEST(EchoReplyTest, ReadsWithAndWithoutAnIPv4Header) {
    QByteArray ipHeader(20, '\0');
    ipHeader[0] = 0x45;
    QByteArray longHeader(24, '\0');
    longHeader[0] = 0x46;
    const QByteArray reply = bytes({0, 0, 0x12, 0x34});
    const QByteArray unreachable = bytes({3, 1, 0, 0});

    EXPECT_TRUE(isEchoReply(reply));                 // datagram socket
    EXPECT_TRUE(isEchoReply(ipHeader + reply));      // raw socket
    EXPECT_TRUE(isEchoReply(longHeader + reply));    // header with options
    EXPECT_FALSE(isEchoReply(ipHeader + unreachable));
    EXPECT_FALSE(isEchoReply(buildEchoRequest(1, 1)));
    EXPECT_FALSE(isEchoReply(ipHeader));             // header and nothing after it
    EXPECT_FALSE(isEchoReply(longHeader.left(23) + QByteArray(1, '\0')));
    EXPECT_FALSE(isEchoReply({}));
}

}  // namespace
}  // namespace velmora
