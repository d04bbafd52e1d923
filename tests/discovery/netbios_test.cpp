#include "discovery/netbios.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(NodeStatusRequestTest, AsksForTheWildcardName) {
    QByteArray expected = QByteArray::fromHex("1337000000010000000000002043") + "K";
    expected += QByteArray(30, 'A');
    expected += QByteArray::fromHex("0000210001");
    const QByteArray request = buildNodeStatusRequest();
    EXPECT_EQ(request.size(), 50);
    EXPECT_EQ(request.toHex(), expected.toHex());
}

struct Entry {
    QByteArray name;  // padded to 15 bytes with spaces
    int suffix;
    bool group;
};

// A node-status reply as a responder sends it: header and question up to byte 56, the name
// count, the entries and a statistics block.
QByteArray reply(const QList<Entry>& entries, int announced = -1) {
    QByteArray bytes(56, '\0');
    bytes.append(char(announced < 0 ? entries.size() : announced));
    for (const Entry& entry : entries) {
        bytes.append(entry.name.leftJustified(15, ' ', true));
        bytes.append(char(entry.suffix));
        bytes.append(char(entry.group ? 0x84 : 0x04));
        bytes.append('\0');
    }
    return bytes + QByteArray(46, '\0');
}

TEST(NodeStatusReplyTest, TakesTheFirstUniqueWorkstationName) {
    EXPECT_EQ(readNodeStatusName(reply({{"WORKGROUP", 0x00, true},
                                        {"STUDIO-PC", 0x20, false},
                                        {"STUDIO-PC", 0x00, false},
                                        {"OTHER", 0x00, false}})),
              "STUDIO-PC");
    EXPECT_EQ(readNodeStatusName(reply({{"\t NAS\t", 0x00, false}})), "NAS");
    // Bytes that are no UTF-8 become replacement characters rather than dropping the name.
    EXPECT_EQ(readNodeStatusName(reply({{"PC\xff", 0x00, false}})), QStringLiteral("PC\uFFFD"));
}

TEST(NodeStatusReplyTest, GivesNoNameForBlankGroupOnlyOrMalformedReplies) {
    // Only the first unique 0x00 entry counts, even when it is blank.
    EXPECT_EQ(readNodeStatusName(reply({{"", 0x00, false}, {"LATER", 0x00, false}})),
              std::nullopt);
    EXPECT_EQ(readNodeStatusName(reply({{"WORKGROUP", 0x00, true}, {"PC", 0x20, false}})),
              std::nullopt);
    EXPECT_EQ(readNodeStatusName(reply({})), std::nullopt);
    EXPECT_EQ(readNodeStatusName(QByteArray(56, '\x01')), std::nullopt);
    EXPECT_EQ(readNodeStatusName({}), std::nullopt);
}

TEST(NodeStatusReplyTest, ReadsOnlyTheEntriesThatArrivedWhole) {
    const QByteArray full = reply({{"GROUP", 0x00, true}, {"PC", 0x00, false}}, 255);
    // Two whole entries: the second is read although 255 were announced.
    EXPECT_EQ(readNodeStatusName(full.left(57 + 2 * 18)), "PC");
    // The second entry cut by one byte is never read.
    EXPECT_EQ(readNodeStatusName(full.left(57 + 2 * 18 - 1)), std::nullopt);
    // Announcing fewer names than were sent hides the rest.
    EXPECT_EQ(readNodeStatusName(reply({{"GROUP", 0x00, true}, {"PC", 0x00, false}}, 1)),
              std::nullopt);
}

TEST(QueryNetBIOSNamesTest, SkipsAddressesThatAreNoIPv4) {
    EXPECT_TRUE(queryNetBIOSNames({QStringLiteral("not an address")}, std::chrono::milliseconds(0))
                    .isEmpty());
}

}  // namespace
}  // namespace velmora
