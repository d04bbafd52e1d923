/*
 * Checks the JSON form of stored devices in both directions, then the values derived from a device
 * and the table of device kinds. The encoding tests start from a device with its fields filled in;
 * the decoding tests start from a minimal valid record and spoil one value at a time, so that a
 * refusal can be put down to that value. Refused records must come with an error naming the key at
 * fault. Number limits get tests of their own, because JSON integers may reach the decoder as
 * doubles.
 */
#include "model/devicejson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

// Text that does not parse gives an empty object rather than a failure, so a typing error in a
// literal shows up as missing keys.
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Whole seconds in UTC, since the stored dates carry no fraction and a finer time could not come
// back equal.
QDateTime at(int hour, int minute = 0) {
    return QDateTime(QDate(2025, 6, 1), QTime(hour, minute), Qt::UTC);
}

Device fullDevice() {
    Device d;
    d.mac = "00:1a:2b:3c:4d:5e";
    d.ip = "192.168.1.20";
    d.hostname = "nas.lan";
    d.bonjourName = "Living Room";
    d.bonjourHost = "living-room.local";
    d.netbiosName = "NAS";
    d.routerName = "nas";
    d.routerLink = "wifi-5g";
    // The last digits matter: the downloaded total is the largest 64-bit value, which a double
    // cannot hold exactly, so the round trip also covers that end of the range.
    d.routerUsage = RouterDeviceUsage{1.5, 2.25, 18446744073709551615ull, 42};
    d.model = "AppleTV6,2";
    d.services = {"_airplay._tcp", "_raop._tcp"};
    d.vendor = "Apple, Inc.";
    d.customName = "TV";
    d.kindOverride = DeviceKind::streamer;
    d.firstSeen = at(8);
    d.lastSeen = at(12, 30);
    // One closed and one open period, so both forms of a session's end go through the encoder.
    d.sessions = {{at(8), at(9)}, {at(12), std::nullopt}};
    d.missedScans = 1;
    d.lastNameLookup = at(12);
    d.isThisMac = false;
    d.isGateway = true;
    return d;
}

// The nine keys every stored device has; tests remove or spoil one at a time.
constexpr const char* minimalDevice =
    R"({"mac":"aa:bb:cc:dd:ee:ff","ip":"10.0.0.2","services":[],"firstSeen":"2025-06-01T08:00:00Z",
        "lastSeen":"2025-06-01T09:00:00Z","sessions":[],"missedScans":0,"isThisMac":false,
        "isGateway":false})";

TEST(DeviceJsonTest, RoundTripsEveryField) {
    const Device device = fullDevice();
    const auto encoded = encodeDevice(device);
    ASSERT_TRUE(encoded);
    QString error;
    const auto decoded = decodeDevice(*encoded, &error);
    ASSERT_TRUE(decoded) << error.toStdString();
    // The comparison is of whole devices. A new field is covered once it takes part in Device's
    // equality and has a value other than its default in fullDevice().
    EXPECT_EQ(*decoded, device);
}

TEST(DeviceJsonTest, AbsentOptionalsAreLeftOut) {
    const auto device = decodeDevice(parse(minimalDevice));
    ASSERT_TRUE(device);
    const auto encoded = encodeDevice(*device);
    ASSERT_TRUE(encoded);
    // QJsonObject gives its keys sorted, so this compares which keys exist, not the order they
    // were written in.
    EXPECT_EQ(encoded->keys(), parse(minimalDevice).keys());

    const auto usage = encodeRouterDeviceUsage(RouterDeviceUsage{});
    ASSERT_TRUE(usage);
    EXPECT_TRUE(usage->isEmpty());
}

TEST(DeviceJsonTest, NullMissingAndUnknownKeysAreAccepted) {
    QJsonObject object = parse(minimalDevice);
    // For an optional field null means the same as a missing key; for a required one it is an
    // error, as the nullMac case shows.
    object.insert("hostname", QJsonValue::Null);
    object.insert("somethingNew", 12);
    const auto device = decodeDevice(object);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->hostname, std::nullopt);
    EXPECT_EQ(device->kindOverride, std::nullopt);
}

struct Spoil {
    const char* name;
    const char* key;
    // Undefined and null are different cases: the first takes the key away, the second leaves it
    // there with no usable value.
    QJsonValue value;  // undefined = remove the key

    friend void PrintTo(const Spoil& spoil, std::ostream* out) { *out << spoil.name; }
};

class DeviceDecodingFailsTest : public ::testing::TestWithParam<Spoil> {};

TEST_P(DeviceDecodingFailsTest, RejectsTheRecord) {
    QJsonObject object = parse(minimalDevice);
    const Spoil& spoil = GetParam();
    if (spoil.value.isUndefined())
        object.remove(spoil.key);
    else
        object.insert(spoil.key, spoil.value);
    QString error;
    EXPECT_FALSE(decodeDevice(object, &error));
    // For a nested fault the outer key is looked for: a negative "downloaded" must give an error
    // that contains "routerUsage".
    EXPECT_TRUE(error.contains(spoil.key)) << error.toStdString();
}

// Types are not converted: 1 is no boolean, "1" no integer and 10 no text. Kinds are matched with
// their case, and dates need a zone and no fraction. The case names become part of the test names,
// so they must be unique and hold letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceDecodingFailsTest,
    ::testing::Values(Spoil{"noServices", "services", QJsonValue::Undefined},
                      Spoil{"noMissedScans", "missedScans", QJsonValue::Undefined},
                      Spoil{"noIsThisMac", "isThisMac", QJsonValue::Undefined},
                      Spoil{"noIsGateway", "isGateway", QJsonValue::Undefined},
                      Spoil{"nullMac", "mac", QJsonValue::Null},
                      Spoil{"fractionMissedScans", "missedScans", 1.5},
                      Spoil{"textMissedScans", "missedScans", "1"}, Spoil{"numberIp", "ip", 10},
                      Spoil{"boolAsNumber", "isGateway", 1},
                      Spoil{"unknownKind", "kindOverride", "toaster"},
                      Spoil{"kindWrongCase", "kindOverride", "Phone"},
                      Spoil{"dateWithFraction", "firstSeen", "2025-06-01T08:00:00.5Z"},
                      Spoil{"dateWithoutZone", "lastSeen", "2025-06-01T08:00:00"},
                      Spoil{"negativeDownloaded", "routerUsage", QJsonObject{{"downloaded", -1}}},
                      Spoil{"fractionUploaded", "routerUsage", QJsonObject{{"uploaded", 0.5}}},
                      Spoil{"textRate", "routerUsage", QJsonObject{{"downloadRate", "fast"}}},
                      Spoil{"sessionWithoutStart", "sessions",
                            QJsonArray{QJsonObject{{"end", "2025-06-01T08:00:00Z"}}}},
                      Spoil{"serviceNotText", "services", QJsonArray{1}}),
    [](const auto& info) { return info.param.name; });

// Integers as the file spells them: the parser keeps those that fit 64 bits exactly and turns
// the rest into doubles, which must not wrap round into the field.
struct StoredInteger {
    const char* name;
    const char* json;  // replaces the value of "missedScans" in minimalDevice
    // Empty means the whole record must be refused, not read with a rounded or clamped number.
    std::optional<std::int64_t> missedScans;
};

class StoredIntegerTest : public ::testing::TestWithParam<StoredInteger> {};

TEST_P(StoredIntegerTest, IsReadExactlyOrRejected) {
    QByteArray json(minimalDevice);
    // The digits are put into the text before parsing, because building a QJsonValue from a C++
    // number would bypass the parser whose handling of large integers is tested here.
    json.replace("\"missedScans\":0", QByteArray("\"missedScans\":") + GetParam().json);
    QString error;
    const auto device = decodeDevice(QJsonDocument::fromJson(json).object(), &error);
    if (!GetParam().missedScans) {
        EXPECT_FALSE(device);
        EXPECT_TRUE(error.contains("missedScans")) << error.toStdString();
        // A refused record has no value to compare, so such rows end here.
        return;
    }
    ASSERT_TRUE(device) << error.toStdString();
    EXPECT_EQ(device->missedScans, *GetParam().missedScans);
}

// Whole numbers are accepted however they are spelled: 2.0 is 2 and 1e3 is 1000. The upper border
// lies at 2^63 = 9223372036854775808, one above the largest signed value; it arrives as a double
// and must be refused instead of being converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredIntegerTest,
    ::testing::Values(
        StoredInteger{"largest", "9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        StoredInteger{"smallest", "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        StoredInteger{"wholeDouble", "2.0", 2}, StoredInteger{"exponent", "1e3", 1000},
        StoredInteger{"twoToThe63", "9223372036854775808", std::nullopt},
        StoredInteger{"twoToThe64", "18446744073709551616", std::nullopt},
        StoredInteger{"belowSmallest", "-1e19", std::nullopt},
        StoredInteger{"huge", "1e300", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(DeviceJsonTest, ByteTotalsBeyondSixtyFourBitsRejectTheRecord) {
    QJsonObject device = parse(minimalDevice);
    // The first total is 2^64 + 4096, the next double after 2^64. The value 2^64 itself cannot
    // serve as a refused case: the largest valid total, 2^64 - 1, rounds to that same double when
    // parsed.
    for (const char* total : {"18446744073709555712", "1e20", "-1"}) {
        const QByteArray json = QByteArray(R"({"downloaded":)") + total + "}";
        device.insert("routerUsage", QJsonDocument::fromJson(json).object());
        EXPECT_FALSE(decodeDevice(device)) << total;
    }
    // The largest total, as it is written, still reads back.
    device.insert("routerUsage", parse(R"({"downloaded":18446744073709551615})"));
    const auto decoded = decodeDevice(device);
    ASSERT_TRUE(decoded);
    // The parser delivers 2^64 as a double here, one more than the field can hold, so the decoder
    // has to map it back to the maximum.
    EXPECT_EQ(decoded->routerUsage->downloaded, std::numeric_limits<std::uint64_t>::max());
}

TEST(DeviceJsonTest, NonFiniteRateCannotBeEncoded) {
    Device device = fullDevice();
    // JSON has no number for infinity or NaN, so the encoder must fail for the whole device
    // instead of writing something that would not read back as the rate.
    device.routerUsage->uploadRate = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(encodeDevice(device));
    device.routerUsage->uploadRate = std::nan("");
    EXPECT_FALSE(encodeDevice(device));
}

TEST(DeviceDerivedValuesTest, OnlineStateAndSortKeys) {
    Device device;
    EXPECT_FALSE(device.isOnline());
    EXPECT_EQ(device.onlineSince(), std::nullopt);
    EXPECT_EQ(device.onlineSinceSortKey(), distantPast());
    EXPECT_EQ(device.onlineSortKey(), 0);
    // "~" comes after ASCII letters and digits, so in ascending order devices without a link
    // follow those with one such as "lan1".
    EXPECT_EQ(device.routerLinkSortKey(), "~");
    EXPECT_EQ(device.ipSortKey(), 0u);

    // The open period is deliberately not the last one: online state comes from the end of the
    // list, not from a search for an open entry.
    device.sessions = {{at(8), std::nullopt}, {at(9), at(10)}};
    EXPECT_FALSE(device.isOnline()) << "only the last period counts";

    device.sessions.append({at(11), std::nullopt});
    device.ip = "10.0.0.7";
    device.routerLink = "lan1";
    EXPECT_TRUE(device.isOnline());
    EXPECT_EQ(device.onlineSince(), at(11));
    EXPECT_EQ(device.onlineSortKey(), 1);
    EXPECT_EQ(device.ipSortKey(), 0x0A000007u);
    EXPECT_EQ(device.routerLinkSortKey(), "lan1");
}

TEST(DeviceKindTest, TableAndRawTexts) {
    // Adding or removing a kind changes this count. It stops the test early, as front() below
    // needs a table that is not empty.
    ASSERT_EQ(allDeviceKinds.size(), 15u);
    EXPECT_EQ(rawValue(allDeviceKinds.front()), "phone");
    EXPECT_EQ(displayName(DeviceKind::streamer), "Streaming device");
    EXPECT_EQ(symbolName(DeviceKind::camera), "web.camera");
    EXPECT_EQ(category(DeviceKind::iot), "Smart / IoT");
    EXPECT_EQ(category(DeviceKind::router), "Network");
    // Stored records hold the raw text, so a kind whose text did not lead back to itself would be
    // lost or changed on loading.
    for (DeviceKind kind : allDeviceKinds)
        EXPECT_EQ(deviceKindFromRawValue(rawValue(kind)), kind);
    EXPECT_EQ(deviceKindFromRawValue(u"TV"), std::nullopt);
}

}  // namespace
}  // namespace velmora
