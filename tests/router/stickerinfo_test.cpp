/*
 * Pins down how the text lines of a router sticker become a user name, password, address, Wi-Fi
 * name and Wi-Fi password. StickerInfo::parse is checked on whole lists of lines, and privateIPv4,
 * stickerLabelKind and splitLabelValue on single strings, each with a table of inputs and expected
 * results. A field that was not found is nullopt, which is distinct from an empty string.
 */
#include "router/stickerinfo.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora {

// gtest finds PrintTo by argument-dependent lookup in the namespace of the printed type. That
// lookup does not reach into an unnamed namespace, so the overloads for the velmora types stand
// before it.
static void PrintTo(const StickerLabelKind& kind, std::ostream* out) {
    *out << "kind " << kind.kind << " strength " << kind.strength;
}

static void PrintTo(const StickerLabelValue& split, std::ostream* out) {
    *out << "(" << split.label.toStdString() << " | " << split.value.toStdString() << ")";
}

static void PrintTo(const StickerInfo& info, std::ostream* out) {
    // An absent field prints as none and an empty one as a pair of quotes, so a mismatch between
    // the two is visible.
    for (const auto& field :
         {info.username, info.password, info.address, info.wifiName, info.wifiPassword})
        *out << (field ? "\"" + field->toStdString() + "\" " : std::string("none "));
}

namespace {

using Kind = StickerLabelKind::Kind;

struct ParseCase {
    const char* name;
    QStringList lines;
    StickerInfo expected;
};

// ParseCase lives in the unnamed namespace, so its PrintTo has to live there too. Without it gtest
// would print the bytes of the struct instead of the case name.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.name;
}

class StickerInfoParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StickerInfoParseTest, PicksValuesByLabel) {
    EXPECT_EQ(StickerInfo::parse(GetParam().lines), GetParam().expected);
}

// All five parameters have the same type, so a swapped pair compiles and shows up only as a
// failing case.
StickerInfo sticker(std::optional<QString> username, std::optional<QString> password,
                    std::optional<QString> address, std::optional<QString> wifiName,
                    std::optional<QString> wifiPassword) {
    return {username, password, address, wifiName, wifiPassword};
}

const auto none = std::nullopt;

// A bare label takes the next non-blank line as its value, unless that line holds a colon or a
// label of its own: "PIN=1234" qualifies, "Serial No: 1234" does not. "Admin Password" (strength
// 2) replaces the value of "Password" (strength 1), but "Web Password" does not replace "Admin
// Password", since a tie keeps the first. The other fields keep their first value. A line whose
// first dotted quad is public gives no address, even if a private one follows, so a later line can
// still supply it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StickerInfoParseTest,
    ::testing::Values(
        ParseCase{"all five fields from colon lines",
                  {"Username: admin", "Password: Kx7dR4wq", "Wi-Fi Name: HomeNet",
                   "Wi-Fi Password: Fv3kT9hJ", "http://192.168.0.1"},
                  sticker("admin", "Kx7dR4wq", "192.168.0.1", "HomeNet", "Fv3kT9hJ")},
        ParseCase{"bare label, value on the next line",
                  {"Password", "Kx7dR4wq"},
                  sticker(none, "Kx7dR4wq", none, none, none)},
        ParseCase{"bare label followed by another label line",
                  {"Password", "SSID: HomeNet"},
                  sticker(none, none, none, "HomeNet", none)},
        ParseCase{"a next line with a colon is no value",
                  {"Wireless Password =", "Serial No: 1234"},
                  sticker(none, none, none, none, none)},
        ParseCase{"a next line with only '=' and no label is the value",
                  {"Password", "PIN=1234"},
                  sticker(none, "PIN=1234", none, none, none)},
        ParseCase{"label and value separated by a space",
                  {"Password Kx7dR4wq"},
                  sticker(none, "Kx7dR4wq", none, none, none)},
        ParseCase{"without a separator only the last word is the value",
                  {"SSID My Home 5G"},
                  sticker(none, none, none, "5G", none)},
        ParseCase{"a stronger password label replaces a weaker one",
                  {"Password: first", "Admin Password: second"},
                  sticker(none, "second", none, none, none)},
        ParseCase{"among equally strong labels the first wins",
                  {"Admin Password: first", "Web Password: second"},
                  sticker(none, "first", none, none, none)},
        ParseCase{"first user name, Wi-Fi name and Wi-Fi password win",
                  {"User: one", "Login: two", "SSID: a", "SSID: b", "WPA Key: x", "WPA Key: y"},
                  sticker("one", none, none, "a", "x")},
        ParseCase{"typographic quotes and spaces are trimmed from values",
                  {"  SSID: \u201cHome Net\u201d  ", "Password: 'pw' "},
                  sticker(none, "pw", none, "Home Net", none)},
        ParseCase{"a value of only quotes counts as none",
                  {"Password: \"\"", "Password", "next"},
                  sticker(none, "next", none, none, none)},
        ParseCase{"the first dotted quad of a line decides its address",
                  {"DNS 8.8.8.8, gateway 192.168.1.1", "Router 10.0.0.1"},
                  sticker(none, none, "10.0.0.1", none, none)},
        ParseCase{"the first private address is kept",
                  {"http://192.168.1.1", "http://10.0.0.1"},
                  sticker(none, none, "192.168.1.1", none, none)},
        ParseCase{"blank lines are dropped before looking ahead",
                  {"Password", "   ", "", "Kx7dR4wq"},
                  sticker(none, "Kx7dR4wq", none, none, none)},
        ParseCase{"a line starting with a colon gives nothing", {": admin"}, StickerInfo{}},
        ParseCase{"a full-width colon separates too",
                  {"Username\uff1a admin"},
                  sticker("admin", none, none, none, none)},
        ParseCase{"a bare label as the last line gives nothing", {"Password"}, StickerInfo{}},
        ParseCase{"no lines", {}, StickerInfo{}}));

// Private means a first part of 10, 172.16 to 172.31, or 192.168, so 172.15 and 172.32 test both
// edges. A public first quad ends the search. A part above 255 rejects the quad outright: a last
// part of 256 is not cut down to 25. Leading zeros stay as written, and a fifth number is ignored.
TEST(PrivateIPv4Test, GivesTheFirstQuadWhenPrivate) {
    const struct {
        const char* text;
        std::optional<const char*> expected;
    } cases[] = {
        {"http://192.168.0.1/", "192.168.0.1"},
        {"172.16.0.1", "172.16.0.1"},
        {"172.31.255.1", "172.31.255.1"},
        {"172.15.0.1", none},
        {"172.32.0.1", none},
        {"10.255.255.255", "10.255.255.255"},
        {"999.1.1.1", none},
        {"10.0.0.256", none},
        {"192.168.001.001", "192.168.001.001"},
        {"DNS 8.8.8.8, gateway 192.168.1.1", none},
        {"x192.168.1.1", none},
        {"192.168.1.1.5", "192.168.1.1"},
        {"192.168.1", none},
        {"no address", none},
    };
    for (const auto& c : cases) {
        const auto result = privateIPv4(QString::fromUtf8(c.text));
        if (c.expected)
            EXPECT_EQ(result, QString::fromUtf8(*c.expected)) << c.text;
        else
            EXPECT_EQ(result, std::nullopt) << c.text;
    }
}

// A plain password label has strength 1 and one that names the device, admin or router has 2,
// which lets parse prefer the latter. "WPA Key" is a Wi-Fi password, but "Network Key" names
// nothing, although "Network Name" is a Wi-Fi name. A text of 32 letters still counts as a label
// and one of 37 does not, so a long sentence that mentions a password is not taken for a label.
TEST(StickerLabelKindTest, NamesWhatTheLabelIsFor) {
    const struct {
        const char* label;
        StickerLabelKind expected;
    } cases[] = {
        {"Wi-Fi Password", {Kind::wifiPassword}},
        {"WPA Key", {Kind::wifiPassword}},
        {"WLAN-Schl\u00fcssel pwd", {Kind::wifiPassword}},
        {"SSID", {Kind::wifiName}},
        {"Wi-Fi Name", {Kind::wifiName}},
        {"Network Name", {Kind::wifiName}},
        {"Network Key", {}},
        {"WPS PIN", {}},
        {"Password", {Kind::password, 1}},
        {"PWD", {Kind::password, 1}},
        {"Device Password", {Kind::password, 2}},
        {"Admin Password", {Kind::password, 2}},
        {"Router-Passwort", {Kind::password, 2}},
        {"Login", {Kind::username}},
        {"Account", {Kind::username}},
        {"User Name", {Kind::username}},
        {"Serial No", {}},
        {"12:34 / 56", {}},
        {"", {}},
        {"Admin password for the router web interface", {}},        // 37 letters
        {"Passwordpasswordpasswordpassword", {Kind::password, 1}},  // 32 letters
    };
    for (const auto& c : cases)
        EXPECT_EQ(stickerLabelKind(QString::fromUtf8(c.label)), c.expected) << c.label;
}

// The first colon or equals sign splits the line, so "Key: a=b" keeps "a=b" whole. Without one,
// the last word is the value only if the words before it name something: "SSID My Home 5G" splits
// before "5G", but "Admin" alone names nothing, so "Admin Password" is a label with an empty
// value. Where neither reading gives a known label, as in "Serial 1234", the result is nullopt.
TEST(SplitLabelValueTest, SplitsAtSeparatorOrBeforeTheLastWord) {
    const struct {
        const char* line;
        std::optional<StickerLabelValue> expected;
    } cases[] = {
        {"Password:\t Kx7 dR4 \t", StickerLabelValue{"Password", "Kx7 dR4"}},
        {"PIN = 1234", StickerLabelValue{"PIN", "1234"}},  // any label, even one naming nothing
        {"Key: a=b", StickerLabelValue{"Key", "a=b"}},
        {"Password=", StickerLabelValue{"Password", ""}},
        {" : admin", none},
        {"Password  Kx7dR4wq", StickerLabelValue{"Password", "Kx7dR4wq"}},
        {"SSID My Home 5G", StickerLabelValue{"SSID My Home", "5G"}},
        {"Wi-Fi Password", StickerLabelValue{"Wi-Fi Password", ""}},  // "Wi-Fi" names nothing
        {"Admin Password", StickerLabelValue{"Admin Password", ""}},
        {"Password", StickerLabelValue{"Password", ""}},
        {"Serial 1234", none},
        {"Kx7dR4wq", none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitLabelValue(QString::fromUtf8(c.line)), c.expected) << c.line;
}

}  // namespace
}  // namespace velmora
