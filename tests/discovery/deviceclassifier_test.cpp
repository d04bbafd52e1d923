/*
 * Pins down how a Device record becomes a kind, a brand, a model name and the labels shown to the
 * user. A table drives the main test: each row holds a record, the classification it must give and
 * its three labels, and the test asks classify() and then the record itself. This computer's own
 * record takes a separate path, where a FixedMachine supplies the maker and the battery. The
 * remaining tests check the building blocks one at a time (model hints, name tokens, short maker
 * names, the rule list), which helps to narrow down a failing row.
 */
#include "discovery/deviceclassifier.h"
#include "discovery/vendorshortname.h"
#include "platform/machineinfo.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

#include <optional>

// The cases name only the fields of Device that matter to them; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velmora {
namespace {

using K = DeviceKind;

// The 0x02 bit of the first octet separates the two addresses: 0x00 has it clear, so the address
// counts as assigned by a maker.
const QString publicMAC = QStringLiteral("00:11:22:33:44:55");
// 0x3a is 0011 1010 in binary: the 0x02 bit is set, which marks a locally administered address.
// Such an address says nothing about the maker, so the rows using it expect no brand even when a
// vendor is stored.
const QString privateMAC = QStringLiteral("3a:11:22:33:44:55");

// One row of the table. The initialisers are positional, so a new field belongs at the end or
// every row has to change.
struct LabelCase {
    // Identifies the row in gtest's output through PrintTo; the checks never read it.
    const char* what;
    // Rows must name its fields in the order Device declares them, as C++ demands of designated
    // initialisers.
    Device device;
    // What classify() returns, before any choice by the user. The row with kindOverride = printer
    // therefore still expects a guessed speaker here, while its labels say printer.
    DeviceClassification expected;
    // The rows fix an order of fallbacks: the user's name, a discovered name, the model name,
    // "Router" for a gateway, brand plus kind, and finally "Unknown device". A brand whose kind is
    // unknown reads "Apple device".
    QString displayName;
    // Equals the brand when there is one. Without a brand the text depends on the address:
    // "Unknown", or "Unknown (private MAC)" for a locally administered one.
    QString vendorLabel;
    QString kindLabel;
};

// The result holds a value even for "", so a row can tell a name that is present but empty from
// one that was never found. The row with the empty bonjourName depends on this.
std::optional<QString> text(const char* value) {
    return QString::fromUtf8(value);
}

// The defaults describe a firm answer with neither brand nor model, so verdict(K::tv) also asserts
// that nothing else was found. A guessed verdict has to spell out the arguments before the flag,
// with std::nullopt for what is absent.
DeviceClassification verdict(K kind, std::optional<QString> brand = std::nullopt,
                             std::optional<QString> modelName = std::nullopt,
                             bool guessed = false) {
    return {kind, std::move(brand), std::move(modelName), guessed};
}

// Printed by gtest when a case fails.
void PrintTo(const LabelCase& c, std::ostream* out) {
    *out << c.what;
}

// Being parameterised, the fixture makes each row a test of its own: one failing row doesn't hide
// the results of the others.
class DeviceLabelsTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(DeviceLabelsTest, ClassifiesAndLabels) {
    const LabelCase& c = GetParam();
    const DeviceClassification got = DeviceClassifier::classify(c.device);
    // The fields are compared one by one, so that a failure names the field that differs. EXPECT
    // rather than ASSERT lets the labels be checked even after a wrong kind.
    EXPECT_EQ(got.kind, c.expected.kind);
    // Both sides are optionals: a row without a brand demands std::nullopt, and an empty string in
    // its place would fail.
    EXPECT_EQ(got.brand, c.expected.brand);
    EXPECT_EQ(got.modelName, c.expected.modelName);
    EXPECT_EQ(got.guessed, c.expected.guessed);
    EXPECT_EQ(c.device.displayName(), c.displayName);
    EXPECT_EQ(c.device.vendorLabel(), c.vendorLabel);
    // "(likely)" follows the kind only while it is a guess. Once the user has set a kind, the
    // guess no longer shows: the overridden speaker reads "Printer", not "Printer (likely)".
    EXPECT_EQ(c.device.kindLabel(), c.kindLabel);
    // The expected value is worked out from the row itself: the user's kind if set, otherwise the
    // classified one.
    EXPECT_EQ(c.device.effectiveKind(), c.device.kindOverride.value_or(c.expected.kind));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, DeviceLabelsTest, ::testing::Values(
    LabelCase{"whole-token tv rule",
        Device{.mac = publicMAC, .hostname = text("Living-Room-TV")},
        verdict(K::tv), "Living-Room-TV", "Unknown", "TV"},
    LabelCase{"tv must end a token, not begin one",
        Device{.mac = publicMAC, .hostname = text("tvbox.lan")},
        verdict(K::unknown), "tvbox", "Unknown", "Unknown"},
    LabelCase{"tv at the end of a token",
        Device{.mac = publicMAC, .hostname = text("smarttv")},
        verdict(K::tv), "smarttv", "Unknown", "TV"},
    LabelCase{"Samsung model number and maker",
        Device{.mac = publicMAC, .hostname = text("sm-a536b"), .vendor = text("Samsung Electronics Co.,Ltd")},
        verdict(K::phone, "Samsung"), "sm-a536b", "Samsung", "Phone"},
    LabelCase{"cast speaker shows its model",
        Device{.mac = publicMAC, .model = text("Google Nest Mini"), .services = {"_googlecast._tcp"}},
        verdict(K::speaker, "Google", "Google Nest Mini"), "Google Nest Mini", "Google", "Speaker"},
    LabelCase{"Chromecast",
        Device{.mac = publicMAC, .model = text("Chromecast"), .services = {"_googlecast._tcp"}},
        verdict(K::streamer, "Google", "Chromecast"), "Chromecast", "Google", "Streaming device"},
    LabelCase{"cast device without a model is a TV",
        Device{.mac = publicMAC, .services = {"_googlecast._tcp"}},
        verdict(K::tv), "Unknown device", "Unknown", "TV"},
    LabelCase{"AirPlay receiver with a chip maker is a likely speaker",
        Device{.mac = publicMAC, .services = {"_raop._tcp"}, .vendor = text("Hon Hai Precision Ind. Co.,Ltd.")},
        verdict(K::speaker, "Foxconn (Wi-Fi chip)", std::nullopt, true),
        "Foxconn (Wi-Fi chip) speaker", "Foxconn (Wi-Fi chip)", "Speaker (likely)"},
    LabelCase{"AirPlay from a TV maker",
        Device{.mac = publicMAC, .services = {"_airplay._tcp"}, .vendor = text("LG Electronics")},
        verdict(K::tv, "LG"), "LG tv", "LG", "TV"},
    LabelCase{"AirPlay from Apple is no TV: the maker guesses a computer",
        Device{.mac = publicMAC, .services = {"_airplay._tcp"}, .vendor = text("Apple, Inc.")},
        verdict(K::computer, "Apple", std::nullopt, true), "Apple computer", "Apple", "Computer (likely)"},
    LabelCase{"private address without anything else",
        Device{.mac = privateMAC},
        verdict(K::phone, std::nullopt, std::nullopt, true), "Unknown device", "Unknown (private MAC)", "Phone (likely)"},
    LabelCase{"private address ignores a stored maker",
        Device{.mac = privateMAC, .vendor = text("Apple, Inc.")},
        verdict(K::phone, std::nullopt, std::nullopt, true), "Unknown device", "Unknown (private MAC)", "Phone (likely)"},
    LabelCase{"gateway with an unlisted maker",
        Device{.mac = publicMAC, .vendor = text("AVM Audiovisuelles Marketing und Computersysteme GmbH"), .isGateway = true},
        verdict(K::router, "Avm Audiovisuelles"), "Router", "Avm Audiovisuelles", "Router"},
    LabelCase{"gateway keeps the router kind and no model name without a hint",
        Device{.mac = publicMAC, .model = text("RT-AX88U"), .services = {"_ipp._tcp"}, .isGateway = true},
        verdict(K::router), "Router", "Unknown", "Router"},
    LabelCase{"gateway with an Apple model hint",
        Device{.mac = publicMAC, .model = text("AppleTV14,1"), .isGateway = true},
        verdict(K::router, "Apple", "Apple TV"), "Apple TV", "Apple", "Router"},
    LabelCase{"model hint wins over services and names",
        Device{.mac = publicMAC, .hostname = text("android-123"), .model = text("MacBookPro18,1"), .services = {"_ssh._tcp"}},
        verdict(K::laptop, "Apple", "MacBook Pro"), "android-123", "Apple", "Laptop"},
    LabelCase{"service kind stays, a name rule adds the brand",
        Device{.mac = publicMAC, .hostname = text("EPSON-ET2750.local"), .model = text("ET-2750"), .services = {"_ipp._tcp"}},
        verdict(K::printer, "Epson", "ET-2750"), "EPSON-ET2750", "Epson", "Printer"},
    LabelCase{"a maker that is no chip maker replaces the name rule's brand",
        Device{.mac = publicMAC, .hostname = text("roku-ultra"), .vendor = text("TCL King Electrical Appliances")},
        verdict(K::streamer, "TCL"), "roku-ultra", "TCL", "Streaming device"},
    LabelCase{"a chip maker never replaces a brand",
        Device{.mac = publicMAC, .bonjourName = text("Anna's iPhone"), .vendor = text("Murata Manufacturing Co., Ltd.")},
        verdict(K::phone, "Apple"), "Anna's iPhone", "Apple", "Phone"},
    LabelCase{"chip maker alone: brand and a guessed kind",
        Device{.mac = publicMAC, .vendor = text("Intel Corporate")},
        verdict(K::computer, "Intel (Wi-Fi chip)", std::nullopt, true),
        "Intel (Wi-Fi chip) computer", "Intel (Wi-Fi chip)", "Computer (likely)"},
    LabelCase{"maker kind is a guess",
        Device{.mac = publicMAC, .vendor = text("TP-LINK TECHNOLOGIES CO.,LTD.")},
        verdict(K::router, "TP-Link", std::nullopt, true), "TP-Link router", "TP-Link", "Router (likely)"},
    LabelCase{"underscores read as dashes",
        Device{.mac = publicMAC, .netbiosName = text("MOTO_G_POWER")},
        verdict(K::phone, "Motorola"), "MOTO_G_POWER", "Motorola", "Phone"},
    LabelCase{"names from several sources are matched together",
        Device{.mac = publicMAC, .bonjourName = text("Kitchen"), .bonjourHost = text("esp-a1b2.local")},
        verdict(K::iot), "Kitchen", "Unknown", "Smart-home device"},
    LabelCase{"the first matching rule stops the walk",
        Device{.mac = publicMAC, .hostname = text("galaxy-tab-s8")},
        verdict(K::tablet, "Samsung"), "galaxy-tab-s8", "Samsung", "Tablet"},
    LabelCase{"a brand-only rule leaves the kind open",
        Device{.mac = publicMAC, .hostname = text("samsung-fridge")},
        verdict(K::unknown, "Samsung"), "samsung-fridge", "Samsung", "Unknown"},
    LabelCase{"Apple link services give the brand",
        Device{.mac = publicMAC, .services = {"_companion-link._tcp"}},
        verdict(K::unknown, "Apple"), "Apple device", "Apple", "Unknown"},
    LabelCase{"a user kind is never likely and names the device",
        Device{.mac = publicMAC, .services = {"_raop._tcp"}, .vendor = text("Hon Hai Precision Ind. Co.,Ltd."), .kindOverride = K::printer},
        verdict(K::speaker, "Foxconn (Wi-Fi chip)", std::nullopt, true),
        "Foxconn (Wi-Fi chip) printer", "Foxconn (Wi-Fi chip)", "Printer"},
    LabelCase{"the user's name comes first, empty names are skipped",
        Device{.mac = publicMAC, .hostname = text("host.lan"), .bonjourName = text(""), .customName = text("Den")},
        verdict(K::unknown), "Den", "Unknown", "Unknown"},
    LabelCase{"a maker named only by company suffixes is no maker",
        Device{.mac = publicMAC, .vendor = text("Limited Company Inc.")},
        verdict(K::unknown), "Unknown device", "Unknown", "Unknown"},
    LabelCase{"nor does it wipe out the brand the names gave",
        Device{.mac = publicMAC, .hostname = text("samsung-fridge"), .vendor = text("Limited Company Inc.")},
        verdict(K::unknown, "Samsung"), "samsung-fridge", "Samsung", "Unknown"}
));
// clang-format on

class FixedMachine final : public MachineInfo {
public:
    FixedMachine(QString vendor, bool battery) : m_vendor(std::move(vendor)), m_battery(battery) {}
    // Left empty, so the model names expected below can only come from the record's own model
    // field.
    QString model() const override { return {}; }
    QString vendor() const override { return m_vendor; }
    bool hasBattery() const override { return m_battery; }

private:
    QString m_vendor;
    bool m_battery;
};

// A battery makes the machine a laptop whatever the model hint says; without one the hint's kind
// stands, and without a hint the kind is plain computer. None of these answers is a guess,
// although the same private address alone gives a guessed phone in the table.
TEST(ThisComputerTest, KindFromBatteryElseModelBrandFromTheMachine) {
    // Names, services and a private address count for nothing on this computer's own record.
    Device self{.mac = privateMAC, .hostname = text("chromecast"), .isThisMac = true};
    self.model = QStringLiteral("Mac14,3");
    EXPECT_EQ(DeviceClassifier::classify(self, FixedMachine("Apple Inc.", false)),
              verdict(K::computer, "Apple", "Mac"));
    // Same model as before, but the battery changes the kind from computer to laptop; the model
    // name "Mac" from the hint stays.
    EXPECT_EQ(DeviceClassifier::classify(self, FixedMachine("Apple Inc.", true)),
              verdict(K::laptop, "Apple", "Mac"));

    // This hint is more exact than plain computer, which shows that the hint's kind is used when
    // there is no battery.
    self.model = QStringLiteral("iMac21,1");
    EXPECT_EQ(DeviceClassifier::classify(self, FixedMachine("Apple Inc.", false)),
              verdict(K::desktop, "Apple", "iMac"));

    // A PC's model name gives no hint: the battery alone decides, the firmware names the maker.
    self.model = QStringLiteral("ThinkPad X1 Carbon Gen 9");
    // The record has a model, yet the verdict carries no model name: only a hint supplies one on
    // this path. The maker goes through the usual shortening, from "LENOVO" to "Lenovo".
    EXPECT_EQ(DeviceClassifier::classify(self, FixedMachine("LENOVO", true)),
              verdict(K::laptop, "Lenovo"));
    // An empty maker must give no brand at all, not an empty one.
    EXPECT_EQ(DeviceClassifier::classify(self, FixedMachine("", false)), verdict(K::computer));
}

// Several prefixes overlap: "MacBookPro18,1" also starts with "MacBook" and "Mac". The more
// specific one has to win, so a new prefix must be placed ahead of any shorter one it begins with.
TEST(ModelHintTest, PrefixesInOrder) {
    struct Case {
        const char* model;
        // std::nullopt stands for a model that gives no hint.
        std::optional<ModelHint> hint;
    };
    // The last four rows bound the match: "Mac14,3" counts, but "Mac" with nothing after it and
    // "MacX1" with a letter there do not.
    const Case cases[] = {
        {"MacBookPro18,1", ModelHint{K::laptop, "MacBook Pro"}},
        {"MacBookAir10,1", ModelHint{K::laptop, "MacBook Air"}},
        {"MacBook10,1", ModelHint{K::laptop, "MacBook"}},
        {"Macmini9,1", ModelHint{K::desktop, "Mac mini"}},
        {"Mac14,3", ModelHint{K::computer, "Mac"}},
        {"iPhone15,2", ModelHint{K::phone, "iPhone"}},
        {"AudioAccessory5,1", ModelHint{K::speaker, "HomePod"}},
        {"RealityDevice14,1", ModelHint{K::tablet, "Apple Vision Pro"}},
        {"Watch6,1", ModelHint{K::watch, "Apple Watch"}},
        {"Mac", std::nullopt},
        {"MacX1", std::nullopt},
        {"ThinkPad", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modelHint(QString::fromUtf8(c.model)), c.hint) << c.model;
}

TEST(NameTokensTest, SplitsAtEverythingButLettersAndDigits) {
    EXPECT_EQ(nameTokens(u"Living-Room TV"), QStringList({"Living", "Room", "TV"}));
    // Runs of separators, and those at either end, leave no empty tokens behind. Letters and
    // digits stay together, as in "c1".
    EXPECT_EQ(nameTokens(u"--a__b.c1--"), QStringList({"a", "b", "c1"}));
    EXPECT_EQ(nameTokens(u"Küche-日本"), QStringList({"Küche", "日本"}));
    // Each of these bold letters lies outside the basic plane and takes two UTF-16 units. Testing
    // the units singly would see surrogates, which are not letters, and lose the token.
    EXPECT_EQ(nameTokens(u"𝐀𝐁-x"), QStringList({"𝐀𝐁", "x"}));
    EXPECT_EQ(nameTokens(u""), QStringList());
}

TEST(ShortVendorNameTest, KnownMakersThenFirstTwoWords) {
    // "Sony Interactive" has to be recognised before "Sony". An unlisted maker keeps its first two
    // words, recapitalised, without company suffixes: "ACME,INC." becomes "Acme". A suffix counts
    // only as a whole word, so "Fooco" keeps its ending.
    const std::pair<const char*, const char*> cases[] = {
        {"Apple, Inc.", "Apple"},
        {"Beijing Xiaomi Mobile Software Co., Ltd", "Xiaomi"},
        {"Sony Interactive Entertainment Inc.", "PlayStation"},
        {"Sony Corporation", "Sony"},
        {"Hon Hai Precision Ind. Co.,Ltd.", "Foxconn"},
        {"Shenzhen Bilian Electronic Co.,Ltd", "Shenzhen OEM"},
        {"AVM Audiovisuelles Marketing und Computersysteme GmbH", "Avm Audiovisuelles"},
        {"ACME,INC.", "Acme"},
        {"Fooco", "Fooco"},
        {"Limited Company Inc.", ""},
    };
    // Qt treats a null and an empty QString as equal, so the last row accepts either.
    for (const auto& [organisation, expected] : cases)
        EXPECT_EQ(shortVendorName(QString::fromUtf8(organisation)), QString::fromUtf8(expected))
            << organisation;
}

// The first matching rule ends the walk, so a rule's position matters. Adding or moving rules
// means updating the count and the index here.
TEST(NameRulesTest, OnlyTheTvRuleWantsWholeTokens) {
    const auto& rules = DeviceClassifier::nameRules();
    // ASSERT stops the test on a changed count, before the loop reports positions that have merely
    // shifted.
    ASSERT_EQ(rules.size(), 49);
    // The index counts from 0 and the message from 1: index 40 is reported as rule 41.
    for (qsizetype i = 0; i < rules.size(); ++i)
        EXPECT_EQ(rules[i].wholeToken, i == 40) << "rule " << i + 1;
}

}  // namespace
}  // namespace velmora
