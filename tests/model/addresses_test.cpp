/*
 * Pins down how address and name texts are read, written and ordered: MAC and IPv4 parsing, IPv4
 * formatting, host name shortening, name length limits and the device sort. Parsers answer with an
 * empty optional for text they refuse, and the tables put accepted and refused spellings side by
 * side to show where the border runs. The MAC cases run as a parameterized suite, the others as
 * plain tests. No state is shared between tests.
 */
#include "model/addresses.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

struct MacCase {
    const char* input;
    // Empty means the input must be refused.
    std::optional<const char*> expected;

    // GoogleTest finds this by argument-dependent lookup and shows the quoted input for a failing
    // case, which makes stray blanks visible.
    friend void PrintTo(const MacCase& c, std::ostream* out) { *out << '"' << c.input << '"'; }
};

class NormalizeMACTest : public ::testing::TestWithParam<MacCase> {};

TEST_P(NormalizeMACTest, GivesCanonicalFormOrNone) {
    const MacCase& c = GetParam();
    const auto result = normalizeMAC(QString::fromUtf8(c.input));
    if (c.expected)
        EXPECT_EQ(result, QString::fromLatin1(*c.expected)) << c.input;
    else
        EXPECT_EQ(result, std::nullopt) << c.input;
}

// Surrounding spaces and tabs are dropped, but a trailing newline is refused. Empty parts between
// colons are skipped, so "aa::bb:cc:dd:ee:ff" still has six; one-digit parts are padded, "a" to
// "0a". Dots are not separators, and a sign is not a digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeMACTest,
    ::testing::Values(MacCase{" AA-BB-CC-DD-EE-FF ", "aa:bb:cc:dd:ee:ff"},
                      MacCase{"\tAABBCCDDEEFF", "aa:bb:cc:dd:ee:ff"},
                      MacCase{"a:b:c:d:e:f", "0a:0b:0c:0d:0e:0f"},
                      MacCase{"aa::bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff"},
                      MacCase{":aa:bb:cc:dd:ee:ff:", "aa:bb:cc:dd:ee:ff"},
                      MacCase{"aabb.ccdd.eeff", std::nullopt},
                      MacCase{"aa:bb:cc:dd:ee", std::nullopt},
                      MacCase{"aa:bb:cc:dd:ee:ff:00", std::nullopt},
                      MacCase{"aaa:bb:cc:dd:ee:ff", std::nullopt},
                      MacCase{"ag:bb:cc:dd:ee:ff", std::nullopt},
                      MacCase{"+a:bb:cc:dd:ee:ff", std::nullopt},
                      MacCase{"aabbccddeefg", std::nullopt},
                      MacCase{"aa:bb:cc:dd:ee:ff\n", std::nullopt},
                      MacCase{"", std::nullopt}));

TEST(ParseIPv4Test, AcceptsDottedQuadsAndRejectsEverythingElse) {
    EXPECT_EQ(parseIPv4(u"192.168.1.1"), 0xC0A80101u);
    EXPECT_EQ(parseIPv4(u"0.0.0.0"), 0u);
    EXPECT_EQ(parseIPv4(u"255.255.255.255"), 0xFFFFFFFFu);
    // Leading zeros do not mean octal: "010" is ten, giving 0x0A, not eight.
    EXPECT_EQ(parseIPv4(u"010.0.0.1"), 0x0A000001u);
    EXPECT_EQ(parseIPv4(u"1..2.3.4"), 0x01020304u);
    EXPECT_EQ(parseIPv4(u".1.2.3.4."), 0x01020304u);
    // Unlike the MAC parser, this one does not trim: a blank at either end is enough for refusal.
    for (const char16_t* bad : {u"256.1.1.1", u"1.2.3", u"1.2.3.4.5", u"a.b.c.d", u"+1.2.3.4",
                                u" 1.2.3.4", u"", u"1.2.3.4 "})
        EXPECT_EQ(parseIPv4(bad), std::nullopt) << QString::fromUtf16(bad).toStdString();
}

TEST(FormatIPv4Test, WritesBytesMostSignificantFirst) {
    EXPECT_EQ(formatIPv4(0xC0A80101u), "192.168.1.1");
    EXPECT_EQ(formatIPv4(0), "0.0.0.0");
    EXPECT_EQ(formatIPv4(*parseIPv4(u"10.0.255.7")), "10.0.255.7");
}

TEST(ShortHostNameTest, DropsDomainAndRejectsAddresses) {
    EXPECT_EQ(shortHostName(QStringLiteral("macbook.local.")), "macbook");
    EXPECT_EQ(shortHostName(QStringLiteral(".printer.lan")), "printer");
    EXPECT_EQ(shortHostName(QStringLiteral("nas")), "nas");
    // Cutting at the first dot would turn this address into the name "192".
    EXPECT_EQ(shortHostName(QStringLiteral("192.168.1.20")), std::nullopt);
    EXPECT_EQ(shortHostName(QStringLiteral(". . .")), std::nullopt);
    EXPECT_EQ(shortHostName(std::nullopt), std::nullopt);
}

TEST(BoundedNameTest, KeepsTheFirst255CharactersWithoutSplittingOne) {
    const QString a255(255, u'a');
    const QString emoji = QStringLiteral("\U0001F4FA");  // two UTF-16 units, one character
    // Tells characters from UTF-16 units: 254 letters and this one make 255 characters but 256
    // units, and must stay whole.
    const struct {
        const char* name;
        QString text;
        QString bounded;
    } cases[] = {
        {"empty", QString(), QString()},
        {"short", QStringLiteral("tv"), QStringLiteral("tv")},
        {"exactly the limit", a255, a255},
        {"one over", a255 + u'b', a255},
        {"huge", QString(1 << 22, u'x'), QString(255, u'x')},
        {"a pair across the limit is kept whole", QString(254, u'a') + emoji + u'b',
         QString(254, u'a') + emoji},
        {"pairs count as one character each", emoji.repeated(300), emoji.repeated(255)},
        {"a lone high surrogate counts as one", QString(254, u'a') + QChar(0xD83D) + u'b',
         QString(254, u'a') + QChar(0xD83D)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boundedName(c.text), c.bounded);
        // The overload for optionals must bound the text in the same way, and below pass an empty
        // optional through.
        EXPECT_EQ(boundedName(std::optional<QString>(c.text)), c.bounded);
    }
    EXPECT_EQ(boundedName(std::optional<QString>()), std::nullopt);
}

TEST(SortDevicesByIPv4Test, IsStableWithUnparsableAddressesFirst) {
    QList<Device> devices;
    for (const char* ip : {"10.0.0.12", "", "10.0.0.2", "x", "10.0.0.12"}) {
        Device device;
        device.ip = QString::fromLatin1(ip);
        device.mac = QString::number(devices.size());
        devices.append(device);
    }
    sortDevicesByIPv4(devices);
    QStringList order;
    for (const Device& device : devices)
        order << device.mac;
    // "" and "x" come first in their old order (1, 3), then .2 before .12 because the sort is by
    // number, then the equal addresses as they stood (0, 4).
    EXPECT_EQ(order, (QStringList{"1", "3", "2", "0", "4"}));
}

}  // namespace
}  // namespace velmora
