/*
 * Tests how services announced over DNS-SD are merged into one record per IPv4 address, holding a
 * name, a model, a host name and the set of service types. A table of cases feeds resolved
 * services straight to handleResolved and compares the whole map afterwards. Other tests go
 * through start() and a fake browser, whose signal delivers results as the real one would, and use
 * a manual clock so that times can be compared exactly. The last test covers the rule that keeps
 * hex identifiers from being shown as names.
 */
#include "discovery/bonjourdiscovery.h"

#include "model/device.h"
#include "support/manualclock.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Stands in for the system's DNS-SD service: remembers what it was asked and lets a test hand
// back resolved services.
class FakeServiceBrowser : public ServiceBrowser {
public:
    struct Browse {
        QStringList types;
        QString domain;
        std::chrono::milliseconds resolveTimeout;
    };

    void browse(const QStringList& types, const QString& domain,
                std::chrono::milliseconds resolveTimeout) override {
        // Both methods write to one log, so a test can check the order of browse and stop calls
        // relative to each other.
        calls.append(QStringLiteral("browse"));
        browses.push_back({types, domain, resolveTimeout});
    }
    void stop() override { calls.append(QStringLiteral("stop")); }
    // The signal is inherited from ServiceBrowser, so a delivered service takes the same path into
    // BonjourDiscovery as a real result.
    void deliver(const ResolvedService& service) { Q_EMIT resolved(service); }

    QStringList calls;
    std::vector<Browse> browses;
};

// Types are passed with their trailing dot, as the browser is asked for them, while the expected
// sets hold them without it. Each txt string is one whole key=value entry and may hold bytes that
// are not valid UTF-8.
ResolvedService service(const char* type, const char* name, std::initializer_list<const char*> ips,
                        std::initializer_list<const char*> txt = {},
                        std::optional<const char*> host = std::nullopt) {
    ResolvedService s;
    s.type = QString::fromUtf8(type);
    s.name = QString::fromUtf8(name);
    for (const char* ip : ips)
        s.addresses.append(QHostAddress(QString::fromLatin1(ip)));
    for (const char* string : txt)
        s.txt.append(QByteArray(string));
    if (host)
        s.hostName = QString::fromUtf8(*host);
    return s;
}

// What one address should look like after all services of a case were resolved.
struct Expected {
    // Empty braces for model or host in the cases below mean no value is expected, not an empty
    // string.
    const char* ip;
    std::optional<const char*> name;
    std::optional<const char*> model = std::nullopt;
    std::optional<const char*> host = std::nullopt;
    QStringList services = {};
};

struct ResolveCase {
    const char* title;
    std::vector<ResolvedService> services;
    std::vector<Expected> expected;  // every address of byIP, no more

    // GoogleTest finds this by argument-dependent lookup and prints the title in place of a dump
    // of the object's bytes.
    friend void PrintTo(const ResolveCase& c, std::ostream* out) { *out << c.title; }
};

// Keeps "no value" apart from an empty string, so a record that wrongly holds an empty name fails
// the comparison.
std::optional<QString> text(std::optional<const char*> value) {
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(*value);
}

class HandleResolvedTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(HandleResolvedTest, MergesIntoByIP) {
    const ResolveCase& c = GetParam();
    test::ManualClock clock;
    BonjourDiscovery discovery(std::make_unique<FakeServiceBrowser>(), clock);
    for (const ResolvedService& s : c.services)
        discovery.handleResolved(s);

    // Together with the lookups below this pins the exact set of addresses. An IPv6-only service,
    // or one with no address, must not add a record.
    EXPECT_EQ(discovery.byIP().size(), qsizetype(c.expected.size()));
    for (const Expected& e : c.expected) {
        const QString ip = QString::fromLatin1(e.ip);
        ASSERT_TRUE(discovery.byIP().contains(ip)) << e.ip;
        const BonjourInfo& info = discovery.byIP()[ip];
        // A name is replaced only by one from a better-ranked type; otherwise the first stays. A
        // usable fn entry beats the service name, and the first fn counts if there are two. For
        // _raop the part up to the first @ is cut, also from fn: Hall@Den@Attic gives Den@Attic. A
        // rejected hex name does not claim its rank, so "server" from _ssh can still fill the
        // record after _device-info offered A1B2C3D4E5F60718.
        EXPECT_EQ(info.friendlyName, text(e.name)) << e.ip;
        // Keys are tried in a fixed order, not in the order of the record: md wins over the
        // earlier usb_MDL and ty, and the empty model= is skipped. Once a model is set, only
        // _device-info replaces it: AppleTV6,2 survives Chromecast, gives way to J105aAP, and that
        // survives Other.
        EXPECT_EQ(info.model, text(e.model)) << e.ip;
        // The newest host name wins whatever the type's rank, but a service without one leaves it
        // alone: old.local., new.local., then none gives new.local. with its trailing dot kept.
        EXPECT_EQ(info.hostName, text(e.host)) << e.ip;
        // Types are recorded even when they give no name, as with _http and _sleep-proxy.
        // Comparing sets makes the order of arrival irrelevant.
        EXPECT_EQ(info.services, QSet<QString>(e.services.begin(), e.services.end())) << e.ip;
    }
}

// These two sit on either side of the 80 % limit, which for 16 characters is 12.8 digits, so the
// first is refused as a name and the second accepted.
const char* const hex16With13 = "0123456789ABCxyz";  // 13 of 16 are hex digits: 81 %
const char* const hex16With12 = "0123456789ABwxyz";  // 12 of 16: 75 %

// The lambda at the end turns each title into a test name, so titles must be unique and made of
// letters and digits without spaces. Services within a case are handled in the order written, and
// several cases depend on it: the first two hold the same services in opposite order and must end
// with the same name. Cases that use several addresses check independent records side by side.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandleResolvedTest,
    ::testing::Values(
        ResolveCase{"BetterPriorityReplacesName",
                    {service("_airplay._tcp.", "Living Room TV", {"10.0.0.5"}),
                     service("_device-info._tcp.", "Anna's iPhone", {"10.0.0.5"})},
                    {{"10.0.0.5", "Anna's iPhone", {}, {}, {"_airplay._tcp", "_device-info._tcp"}}}},
        ResolveCase{"WorsePriorityKeepsName",
                    {service("_device-info._tcp.", "Anna's iPhone", {"10.0.0.5"}),
                     service("_airplay._tcp.", "Living Room TV", {"10.0.0.5"})},
                    {{"10.0.0.5", "Anna's iPhone", {}, {}, {"_airplay._tcp", "_device-info._tcp"}}}},
        ResolveCase{"EqualPriorityKeepsFirstName",
                    {service("_airplay._tcp.", "First", {"10.0.0.5"}),
                     service("_googlecast._tcp.", "Second", {"10.0.0.5"})},
                    {{"10.0.0.5", "First", {}, {}, {"_airplay._tcp", "_googlecast._tcp"}}}},
        ResolveCase{"UnknownTypeRanksLast",
                    {service("_custom._tcp.", "Custom", {"10.0.0.5"}),
                     service("_sftp-ssh._tcp.", "Server", {"10.0.0.6"}),
                     service("_custom._tcp.", "Custom", {"10.0.0.6"}),
                     service("_smb._tcp.", "Share", {"10.0.0.5"})},
                    {{"10.0.0.5", "Share", {}, {}, {"_custom._tcp", "_smb._tcp"}},
                     {"10.0.0.6", "Server", {}, {}, {"_sftp-ssh._tcp", "_custom._tcp"}}}},
        ResolveCase{"RaopNameAfterTheAtSign",
                    {service("_raop._tcp.", "0123456789AB@Kitchen", {"10.0.0.7"}),
                     service("_raop._tcp.", "Kitchen", {"10.0.0.8"}),
                     service("_raop._tcp.", "Hall@Den@Attic", {"10.0.0.9"})},
                    {{"10.0.0.7", "Kitchen", {}, {}, {"_raop._tcp"}},
                     {"10.0.0.8", "Kitchen", {}, {}, {"_raop._tcp"}},
                     {"10.0.0.9", "Den@Attic", {}, {}, {"_raop._tcp"}}}},
        ResolveCase{"SleepProxyAndHttpGiveNoName",
                    {service("_sleep-proxy._udp.", "70-35-60-63.1 Bedroom", {"10.0.0.3"}, {},
                             "bedroom.local."),
                     service("_http._tcp.", "Printer Web", {"10.0.0.3"}, {"model=LaserJet"})},
                    {{"10.0.0.3", std::nullopt, "LaserJet", "bedroom.local.",
                      {"_sleep-proxy._udp", "_http._tcp"}}}},
        ResolveCase{"FnKeyWinsUnlessEmptyOrNotText",
                    {service("_airplay._tcp.", "Service Name", {"10.0.0.1"}, {"fn=Friendly"}),
                     service("_airplay._tcp.", "Service Name", {"10.0.0.2"}, {"fn="}),
                     service("_airplay._tcp.", "Service Name", {"10.0.0.3"}, {"fn=\xff\xfe"}),
                     service("_airplay._tcp.", "Service Name", {"10.0.0.4"}, {"fn"}),
                     service("_airplay._tcp.", "Service Name", {"10.0.0.5"},
                             {"fn=First", "fn=Second"}),
                     service("_raop._tcp.", "id@Name", {"10.0.0.6"}, {"fn=Deck@Patio"})},
                    {{"10.0.0.1", "Friendly", {}, {}, {"_airplay._tcp"}},
                     {"10.0.0.2", "Service Name", {}, {}, {"_airplay._tcp"}},
                     {"10.0.0.3", "Service Name", {}, {}, {"_airplay._tcp"}},
                     {"10.0.0.4", "Service Name", {}, {}, {"_airplay._tcp"}},
                     {"10.0.0.5", "First", {}, {}, {"_airplay._tcp"}},
                     {"10.0.0.6", "Patio", {}, {}, {"_raop._tcp"}}}},
        ResolveCase{"HexIdentifiersAreNeverNames",
                    {service("_airplay._tcp.", hex16With13, {"10.0.0.1"}),
                     service("_airplay._tcp.", hex16With12, {"10.0.0.2"}),
                     service("_airplay._tcp.", "0123456789ABCDE", {"10.0.0.3"}),
                     // A rejected name leaves the entry open for a worse source.
                     service("_device-info._tcp.", "A1B2C3D4E5F60718", {"10.0.0.4"}),
                     service("_ssh._tcp.", "server", {"10.0.0.4"})},
                    {{"10.0.0.1", std::nullopt, {}, {}, {"_airplay._tcp"}},
                     {"10.0.0.2", hex16With12, {}, {}, {"_airplay._tcp"}},
                     {"10.0.0.3", "0123456789ABCDE", {}, {}, {"_airplay._tcp"}},
                     {"10.0.0.4", "server", {}, {}, {"_device-info._tcp", "_ssh._tcp"}}}},
        ResolveCase{"ModelKeysInOrderAndOnlyDeviceInfoReplaces",
                    {service("_ipp._tcp.", "Printer", {"10.0.0.1"},
                             {"usb_MDL=Usb", "ty=Type", "model=", "md=Md"}),
                     service("_airplay._tcp.", "TV", {"10.0.0.2"}, {"model=AppleTV6,2"}),
                     service("_googlecast._tcp.", "TV", {"10.0.0.2"}, {"md=Chromecast"}),
                     service("_device-info._tcp.", "TV", {"10.0.0.2"}, {"model=J105aAP"}),
                     service("_http._tcp.", "TV", {"10.0.0.2"}, {"model=Other"}),
                     service("_airplay._tcp.", "Speaker", {"10.0.0.3"}, {"am=\xc3"}),
                     service("_companion-link._tcp.", "Mac", {"10.0.0.4"},
                             {"am=AudioAccessory", "rpMd=MacBookPro18,1"})},
                    {{"10.0.0.1", "Printer", "Md", {}, {"_ipp._tcp"}},
                     {"10.0.0.2", "TV", "J105aAP", {},
                      {"_airplay._tcp", "_googlecast._tcp", "_device-info._tcp", "_http._tcp"}},
                     {"10.0.0.3", "Speaker", std::nullopt, {}, {"_airplay._tcp"}},
                     {"10.0.0.4", "Mac", "MacBookPro18,1", {}, {"_companion-link._tcp"}}}},
        ResolveCase{"OnlyIPv4AddressesAndEachOfThem",
                    {service("_smb._tcp.", "Nas", {"fe80::1", "10.0.0.9"}, {}, "nas.local."),
                     service("_smb._tcp.", "Dual", {"10.0.0.10", "10.0.1.10"}),
                     service("_smb._tcp.", "Only6", {"fe80::2"}),
                     service("_smb._tcp.", "Nowhere", {})},
                    {{"10.0.0.9", "Nas", {}, "nas.local.", {"_smb._tcp"}},
                     {"10.0.0.10", "Dual", {}, {}, {"_smb._tcp"}},
                     {"10.0.1.10", "Dual", {}, {}, {"_smb._tcp"}}}},
        ResolveCase{"LastHostNameWins",
                    {service("_ssh._tcp.", "box", {"10.0.0.2"}, {}, "old.local."),
                     service("_sftp-ssh._tcp.", "box", {"10.0.0.2"}, {}, "new.local."),
                     service("_rfb._tcp.", "box", {"10.0.0.2"})},
                    {{"10.0.0.2", "box", {}, "new.local.",
                      {"_ssh._tcp", "_sftp-ssh._tcp", "_rfb._tcp"}}}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(BonjourDiscoveryTest, RecordsPriorityAndTimeOfEachResolution) {
    test::ManualClock clock;
    BonjourDiscovery discovery(std::make_unique<FakeServiceBrowser>(), clock);
    discovery.handleResolved(service("_rfb._tcp.", "screen", {"10.0.0.2"}));
    // The manual clock stands still until advanced, so reading it after the call gives the very
    // time that was recorded.
    const QDateTime first = clock.now();
    EXPECT_EQ(discovery.byIP()["10.0.0.2"].namePriority, 7);
    EXPECT_EQ(discovery.byIP()["10.0.0.2"].lastSeen, first);

    clock.advance(90s);
    discovery.handleResolved(service("_companion-link._tcp.", "Mac", {"10.0.0.2"}));
    // A lower number is a better rank: 1 replaces the 7 recorded from _rfb.
    EXPECT_EQ(discovery.byIP()["10.0.0.2"].namePriority, 1);
    EXPECT_EQ(discovery.byIP()["10.0.0.2"].lastSeen, first.addSecs(90));

    // A name-less resolution still counts as seen; an address never named keeps the sentinel.
    clock.advance(10s);
    // The sentinel is the largest possible value, so the first usable name, whatever its type,
    // ranks better. The time check adds both steps: 90 s + 10 s = 100 s.
    discovery.handleResolved(service("_http._tcp.", "web", {"10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(discovery.byIP()["10.0.0.2"].lastSeen, first.addSecs(100));
    EXPECT_EQ(discovery.byIP()["10.0.0.3"].namePriority, std::numeric_limits<std::int64_t>::max());
}

// The name and host are 12 * 100000 = 1200000 bytes long and must be cut to 255. All of it is
// ASCII, so bytes and characters agree; 21 whole repeats make 252 bytes, and the kept text ends in
// "Liv".
TEST(BonjourDiscoveryTest, AHugeNameIsCutWhereItIsRead) {
    test::ManualClock clock;
    BonjourDiscovery discovery(std::make_unique<FakeServiceBrowser>(), clock);
    const QByteArray huge = QByteArray("Living room ").repeated(100000);
    const QByteArray model = "model=" + QByteArray("X").repeated(400);
    discovery.handleResolved(service("_airplay._tcp.", huge.constData(), {"10.0.0.2"},
                                     {model.constData()}, huge.constData()));
    const BonjourInfo& info = discovery.byIP()[QStringLiteral("10.0.0.2")];
    EXPECT_EQ(info.friendlyName, QString::fromUtf8(huge.left(255)));
    EXPECT_EQ(info.hostName, QString::fromUtf8(huge.left(255)));
    // The limit applies to the value alone: 255 of the 400 X remain, and the six bytes of "model="
    // are not counted.
    EXPECT_EQ(info.model, QString(255, u'X'));
}

TEST(BonjourDiscoveryTest, StartBrowsesEveryTypeInOrderAndKeepsWhatWasLearnt) {
    test::ManualClock clock;
    auto owned = std::make_unique<FakeServiceBrowser>();
    // Ownership moves into the discovery object on the next line, so this reference is how the
    // test still reaches the fake. It stays valid as long as discovery lives.
    FakeServiceBrowser& browser = *owned;
    BonjourDiscovery discovery(std::move(owned), clock);
    EXPECT_EQ(discovery.startedAt(), distantPast());
    EXPECT_TRUE(browser.calls.isEmpty()) << "nothing is browsed before start()";

    discovery.start();
    ASSERT_EQ(browser.browses.size(), 1u);
    const auto& browse = browser.browses.front();
    // Stops the test here if the count is wrong, since the list is indexed below.
    ASSERT_EQ(browse.types.size(), 26);
    EXPECT_EQ(browse.types.front(), "_device-info._tcp.");
    EXPECT_EQ(browse.types[6], "_raop._tcp.");
    EXPECT_EQ(browse.types.back(), "_http._tcp.");
    EXPECT_EQ(browse.domain, "local.");
    EXPECT_EQ(browse.resolveTimeout, 5s);
    EXPECT_EQ(discovery.startedAt(), clock.now());

    // Results arrive through the browser's signal.
    browser.deliver(service("_hap._tcp.", "Lamp", {"10.0.0.20"}));
    ASSERT_TRUE(discovery.byIP().contains("10.0.0.20"));

    // Moves the clock so that the second start() has to record a new time; the earlier one would
    // fail the check below.
    clock.advance(301s);
    discovery.start();
    discovery.stop();
    // Each start() stops the previous browse before it begins a new one, even the first time when
    // nothing is running. The last stop is the explicit call, which clears neither the start time
    // nor the records.
    EXPECT_EQ(browser.calls, (QStringList{"stop", "browse", "stop", "browse", "stop"}));
    EXPECT_EQ(discovery.startedAt(), clock.now());
    EXPECT_EQ(discovery.byIP()["10.0.0.20"].friendlyName, "Lamp");
}

struct HexCase {
    const char16_t* text;
    bool expected;
};

// A text counts as an identifier when it has at least 16 characters and at least 80 % of them are
// hex digits. Fifteen digits are too short even though all are hex, and 16 of 20 meets the limit
// exactly.
TEST(LooksLikeHexIdentifierTest, CountsUserPerceivedCharacters) {
    // The emoji case shows why code units must not be counted: 13 digits in 19 units would be 68 %
    // and fail, while 13 of 16 characters is 81 %. In the last case only the six plain letters a
    // to f count, 6 of 16, because each digit forms one character with its accent.
    const HexCase cases[] = {
        {u"", false},
        {u"0123456789abcde", false},        // 15 characters, all hex
        {u"0123456789abcdef", true},
        {u"0123456789ABCxyz", true},        // 13 of 16
        {u"0123456789ABwxyz", false},       // 12 of 16
        {u"0123456789abcdefwxyz", true},    // 16 of 20: exactly 80 %
        {u"0123456789abcdevwxyz", false},   // 15 of 20
        {u"\uFF10\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17\uFF18\uFF19\uFF21\uFF22\uFF23"
         u"\uFF41\uFF42\uFF43", true},      // full-width digits and letters
        // e + combining acute is one character and no digit: 13 of 16, though 19 code units.
        {u"0123456789ABCe\u0301e\u0301e\u0301", true},
        // Three emoji of two code units each: 13 of 16 characters.
        {u"0123456789ABC\U0001F600\U0001F600\U0001F600", true},
        // A digit with a combining mark is not a digit.
        {u"0\u03011\u03012\u03013\u03014\u03015\u03016\u03017\u03018\u03019\u0301abcdef", false},
    };
    // The text is added to the message because all cases fail on the same line and could not be
    // told apart otherwise.
    for (const HexCase& c : cases)
        EXPECT_EQ(looksLikeHexIdentifier(QStringView(c.text)), c.expected)
            << QString::fromUtf16(c.text).toStdString();
}

}  // namespace
}  // namespace velmora
