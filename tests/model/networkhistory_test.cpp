/*
 * Exercises the stored history of a network from its file name to its bytes on disk. One group of
 * tests builds records, saves them and loads them back, checking what is written, left out,
 * rounded off or repaired on the way. Another makes saving fail, through an unencodable value, a
 * full or read-only disk or a symbolic link, and expects the earlier file to survive. The rest
 * feed bytes straight to decodeHistory and encodeHistory, to pin down which JSON is accepted and
 * that texts come back unit for unit.
 */
#include "model/networkhistory.h"

#include "support/smallfilesystem.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace velmora {
namespace {

// All times fall on one fixed UTC day, so results depend neither on the clock nor on the local
// time zone.
QDateTime at(int hour, int minute = 0, int second = 0, int msec = 0) {
    return QDateTime(QDate(2025, 6, 1), QTime(hour, minute, second, msec), Qt::UTC);
}

// Last seen is 12:30, later than the session times the tests pass in. The test for closing open
// sessions relies on that value as the expected end.
Device deviceWithSessions(const QString& mac, QList<ConnectionSession> sessions) {
    Device device;
    device.mac = mac;
    device.ip = "192.168.1.20";
    device.firstSeen = at(8);
    device.lastSeen = at(12, 30);
    device.sessions = std::move(sessions);
    return device;
}

// The helpers work on the files directly, so a test can check or plant bytes without going through
// the code under test.
class NetworkHistoryTest : public test::TempHomeTest {
protected:
    // A file that cannot be opened reads as empty, the same as an empty file. A test comparing two
    // reads should first make sure that the earlier one found something.
    QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Replaces existing content, as WriteOnly truncates. The directory must already exist, since
    // QFile creates none. A failed ASSERT_TRUE leaves this helper but not the calling test, which
    // carries on with its failure recorded.
    void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Without QDir::Hidden the listing skips dot files, so the lock file beside a history does not
    // appear. Sorting by name lets tests refer to entries by index.
    QStringList networkFiles() {
        return QDir(appSupportPath() + "/networks").entryList(QDir::Files, QDir::Name);
    }
};

// Colons and slashes turn into dashes while dots stay. A slash left in a subnet identity would be
// read as a directory separator.
TEST_F(NetworkHistoryTest, FileNamesFollowTheIdentity) {
    EXPECT_EQ(historyFileURL("00:1a:2b:3c:4d:5e"),
              appSupportPath() + "/networks/00-1a-2b-3c-4d-5e.json");
    EXPECT_EQ(historyFileURL("192.168.1.1"), appSupportPath() + "/networks/192.168.1.1.json");
    EXPECT_EQ(historyFileURL("192.168.1.0/24"), appSupportPath() + "/networks/192.168.1.0-24.json");
}

// An identity with no file loads as an empty record, not as an error. The absent ssid and blocks
// are left out of the JSON altogether, while the empty device map is written as an empty object.
TEST_F(NetworkHistoryTest, FreshRecordSavesOnlyIdentityAndDevices) {
    const NetworkHistory history = loadHistory("00:1a:2b:3c:4d:5e");
    EXPECT_EQ(history, (NetworkHistory{"00:1a:2b:3c:4d:5e", std::nullopt, {}, std::nullopt}));
    history.save();
    const QByteArray saved = readFile(historyFileURL(history.networkID));
    EXPECT_EQ(QJsonDocument::fromJson(saved).object(),
              (QJsonObject{{"networkID", "00:1a:2b:3c:4d:5e"}, {"devices", QJsonObject()}}));
    // None of the stored texts contains a space, so one found here could come only from
    // formatting.
    EXPECT_FALSE(saved.contains(' ')) << "written compact";
}

// Uses a subnet identity, so the round trip also covers a file name that differs from the identity
// stored inside it.
TEST_F(NetworkHistoryTest, SaveAndLoadRoundTripWithWholeSeconds) {
    NetworkHistory history{"192.168.1.0/24", "Home", {}, QMap<QString, BlockEntry>()};
    Device device = deviceWithSessions("aa:bb:cc:dd:ee:01", {{at(8), at(9)}});
    // The 750 ms must be cut off, not rounded: the expected value after loading is 12:00:00,
    // whereas rounding would give 12:00:01.
    device.lastSeen = at(12, 0, 0, 750);
    history.devices.insert(device.mac, device);
    // Dereferencing blocks is valid because the record was built with an empty map; with
    // std::nullopt there would be no map to insert into. The first time in an entry is until, the
    // second createdAt.
    history.blocks->insert(device.mac, BlockEntry{at(13), at(12)});
    history.blocks->insert("aa:bb:cc:dd:ee:02", BlockEntry{std::nullopt, at(11)});
    history.save();

    const NetworkHistory loaded = loadHistory("192.168.1.0/24");
    EXPECT_EQ(loaded.ssid, "Home");
    EXPECT_EQ(loaded.blocks, history.blocks);
    EXPECT_EQ(loaded.devices.value(device.mac).lastSeen, at(12)) << "fractions are not stored";

    const auto permissions = QFileInfo(historyFileURL(history.networkID)).permissions();
    // The mask picks out just the bits that must be clear, so the owner's permissions do not
    // affect the result.
    EXPECT_EQ(permissions & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_EQ(QFileInfo(appSupportPath()).permissions() & (QFile::ReadOther | QFile::ExeOther), 0);
}

// Starts from an entry stored without an address, adds one that has it, and checks that saving
// neither invents a field for the first nor loses it for the second.
TEST_F(NetworkHistoryTest, ABlocksAddressIsWrittenOnlyWhenKept) {
    const QString address = QStringLiteral("192.168.1.%1").arg(20);
    writeFile(historyFileURL("net"),
              R"({"networkID":"net","devices":{},"blocks":{)"
              R"("aa:bb:cc:dd:ee:01":{"until":"2025-06-01T13:00:00Z","createdAt":"2025-06-01T12:00:00Z"}}})");
    NetworkHistory history = loadHistory("net");
    ASSERT_TRUE(history.blocks);
    EXPECT_EQ(history.blocks->value("aa:bb:cc:dd:ee:01"), (BlockEntry{at(13), at(12), std::nullopt}));

    history.blocks->insert("aa:bb:cc:dd:ee:02", BlockEntry{std::nullopt, at(11), address});
    history.save();
    const QJsonObject blocks =
        QJsonDocument::fromJson(readFile(historyFileURL("net"))).object().value("blocks").toObject();
    // QJsonObject returns its keys sorted, so the order here says nothing about the order in the
    // file. An unset address must leave no key behind, not even a null.
    EXPECT_EQ(blocks.value("aa:bb:cc:dd:ee:01").toObject().keys(), (QStringList{"createdAt", "until"}));
    // This entry has no until, and that key is missing as well: unset optional fields are omitted,
    // not written as null.
    EXPECT_EQ(blocks.value("aa:bb:cc:dd:ee:02").toObject(),
              (QJsonObject{{"createdAt", "2025-06-01T11:00:00Z"}, {"address", address}}));
    EXPECT_EQ(loadHistory("net").blocks, history.blocks);
}

// An empty map and an absent one are different states, and a load followed by a save must not turn
// one into the other.
TEST_F(NetworkHistoryTest, EmptyBlockMapStaysAnEmptyObject) {
    writeFile(historyFileURL("net"), R"({"networkID":"net","devices":{},"blocks":{}})");
    const NetworkHistory history = loadHistory("net");
    ASSERT_TRUE(history.blocks);
    EXPECT_TRUE(history.blocks->isEmpty());
    history.save();
    // A missing member would come back as an undefined value, which does not equal an empty
    // object, so this also proves that the key was written.
    EXPECT_EQ(QJsonDocument::fromJson(readFile(historyFileURL("net"))).object().value("blocks"),
              QJsonObject());
}

TEST_F(NetworkHistoryTest, OnlyTheLastOpenSessionIsClosedOnLoad) {
    NetworkHistory history{"net", std::nullopt, {}, std::nullopt};
    // The open session is the last one, so loading ends it at the device's last seen time: 10:00
    // to 12:30.
    history.devices.insert(
        "aa:bb:cc:dd:ee:01",
        deviceWithSessions("aa:bb:cc:dd:ee:01", {{at(8), at(9)}, {at(10), std::nullopt}}));
    // Here the open session comes first and the last is already closed. Loading must leave both as
    // they are, the open one included.
    history.devices.insert(
        "aa:bb:cc:dd:ee:02",
        deviceWithSessions("aa:bb:cc:dd:ee:02", {{at(8), std::nullopt}, {at(10), at(11)}}));
    history.save();

    const NetworkHistory loaded = loadHistory("net");
    EXPECT_EQ(loaded.devices.value("aa:bb:cc:dd:ee:01").sessions.last().end, at(12, 30));
    EXPECT_EQ(loaded.devices.value("aa:bb:cc:dd:ee:02").sessions,
              history.devices.value("aa:bb:cc:dd:ee:02").sessions);
}

// Loading a file that does not decode yields an empty record, and saving that record would wipe
// out the user's data if the old file still had its name. The original must survive under another
// name.
TEST_F(NetworkHistoryTest, UndecodableFileIsMovedAsideNotOverwritten) {
    const QByteArray broken =
        R"({"networkID":"net","devices":{"aa:bb:cc:dd:ee:01":{"mac":"aa:bb:cc:dd:ee:01","ip":"1.2.3.4",
        "services":[],"firstSeen":"2025-06-01T08:00:00Z","lastSeen":"2025-06-01T08:00:00Z",
        "sessions":[],"isThisMac":false,"isGateway":false,"customName":"Grandma's iPad"}}})";
    writeFile(historyFileURL("net"), broken);

    const NetworkHistory history = loadHistory("net");
    EXPECT_TRUE(history.devices.isEmpty()) << "a device without missedScans spoils the file";
    history.save();

    const QStringList files = networkFiles();
    ASSERT_EQ(files.size(), 2) << files.join(", ").toStdString();
    // The plain name is a prefix of the other and so sorts first, which makes the indexes
    // reliable.
    EXPECT_EQ(files[0], "net.json");
    EXPECT_TRUE(files[1].startsWith("net.json.unreadable-"));
    // Compares bytes, so the set-aside copy must be the original and not a re-encoded version of
    // it.
    EXPECT_EQ(readFile(appSupportPath() + "/networks/" + files[1]), broken);
}

TEST_F(NetworkHistoryTest, FailedEncodeLeavesThePreviousFile) {
    NetworkHistory history{"net", std::nullopt, {}, std::nullopt};
    Device device = deviceWithSessions("aa:bb:cc:dd:ee:01", {});
    history.devices.insert(device.mac, device);
    history.save();
    const QByteArray before = readFile(historyFileURL("net"));
    ASSERT_FALSE(before.isEmpty());

    // JSON has no form for NaN, so encoding fails before there is anything to write.
    device.routerUsage = RouterDeviceUsage{std::numeric_limits<double>::quiet_NaN(), 1, 2, 3};
    // A second, encodable change: if a save went through with the bad number dropped, the bytes
    // would still differ from before.
    device.customName = "changed";
    history.devices.insert(device.mac, device);
    history.save();
    EXPECT_EQ(readFile(historyFileURL("net")), before);
}

// A history of `devices` devices with a session each: about 330 bytes per device.
NetworkHistory historyOf(int devices, const QString& name) {
    // The network identity is fixed, so histories of different sizes go to the same file and each
    // save replaces the last.
    NetworkHistory history{"aa:bb:cc:dd:ee:ff", "Home", {}, QMap<QString, BlockEntry>()};
    for (int i = 0; i < devices; ++i) {
        // The index is split into two hexadecimal bytes to keep the keys distinct: 199 ends in
        // 00:c7, and 256 would end in 01:00.
        Device device = deviceWithSessions(
            QStringLiteral("aa:bb:cc:00:%1:%2").arg(i / 256, 2, 16, QLatin1Char('0')).arg(i % 256, 2, 16, QLatin1Char('0')),
            {{at(8), at(9)}});
        device.customName = name;
        history.devices.insert(device.mac, device);
    }
    history.blocks->insert("aa:bb:cc:00:00:01", BlockEntry{at(13), at(12)});
    return history;
}

// Each round breaks the disk in one way, tries to replace a small history with a much larger one,
// and expects the small one untouched. The final save shows that the failures left nothing behind
// that blocks later writing.
TEST_F(NetworkHistoryTest, ASaveThatCannotBeWrittenWholeLeavesThePreviousFile) {
    // Set up before the first save, so that the earlier history, its lock and any temporary file
    // share the limited space.
    test::SmallFilesystem disk(appSupportPath(), 1024 * 1024);
    VELMORA_REQUIRE_MOUNT(disk);
    const NetworkHistory previous = historyOf(3, QStringLiteral("Grandma's iPad"));
    ASSERT_TRUE(previous.save());
    const QString path = historyFileURL(previous.networkID);
    const QByteArray before = readFile(path);

    struct Case {
        const char* what;
        std::function<void()> breakDisk;
        QString error;
    };
    // At about 330 bytes a device, 200 devices need some 66,000 bytes. That is well over the
    // 16,384 left in the first case, so writing begins and then fails, whereas in the second there
    // is no room from the start.
    const Case cases[] = {
        // The new file is larger than the room left: its write stops part-way.
        {"full part-way", [&] { disk.fill(16 * 1024); }, QStringLiteral("No space left on device")},
        {"full", [&] { disk.fill(0); }, QStringLiteral("No space left on device")},
        {"read-only", [&] { disk.setReadOnly(true); }, QStringLiteral("Read-only file system")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.breakDisk();
        QString error;
        EXPECT_FALSE(historyOf(200, QStringLiteral("Renamed %1").arg(1)).save(&error));
        // The system's own message must reach the caller, so that a full disk can be told from a
        // read-only one.
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(readFile(path), before);
        // Equal bytes are not enough by themselves: the failed save must also leave the history
        // loadable, with no leftover that gets in the way.
        EXPECT_EQ(loadHistory(previous.networkID), previous);
        // No half-written temporary file is left behind either.
        EXPECT_EQ(networkFiles(), QStringList{"aa-bb-cc-dd-ee-ff.json"});
        // Lists dot files too, where a hidden temporary file would show up. The lock file is
        // expected to stay after a save.
        EXPECT_EQ(QDir(appSupportPath() + "/networks").entryList(QDir::Hidden | QDir::Files, QDir::Name),
                  (QStringList{".aa-bb-cc-dd-ee-ff.json.lock", "aa-bb-cc-dd-ee-ff.json"}));
        // Both kinds of damage are undone whichever was applied. Write access returns first,
        // because nothing can be deleted from a read-only filesystem.
        disk.setReadOnly(false);
        disk.empty();
    }
    // With room again the same save goes through.
    const NetworkHistory renamed = historyOf(200, QStringLiteral("Renamed %1").arg(1));
    EXPECT_TRUE(renamed.save());
    EXPECT_EQ(loadHistory(renamed.networkID), renamed);
}

// Following a link would let a save overwrite, or change the permissions of, a file outside the
// history directory. The first round puts the link where the history belongs, the second where its
// lock belongs.
TEST_F(NetworkHistoryTest, SymbolicLinksInPlaceOfTheFileOrItsLockAreRefused) {
    const NetworkHistory history = historyOf(1, QStringLiteral("Kid's tablet"));
    const QString path = historyFileURL(history.networkID);
    const QString target = homePath() + QStringLiteral("/precious.txt");
    for (const QString& link : {path, historyLockPath(path)}) {
        SCOPED_TRACE(link.toStdString());
        writeFile(target, "mine");
        // Group and others may read the target, which a saved history does not allow, so a
        // permission change made through the link would be noticed.
        ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ReadGroup | QFile::ReadOther));
        const auto permissions = QFileInfo(target).permissions();
        QFile::remove(link);  // the lock file the previous round made
        // QFile::link takes the existing file first and the name of the new link second.
        ASSERT_TRUE(QFile::link(target, link));

        QString error;
        EXPECT_FALSE(history.save(&error));
        // The message names the link itself, so the two rounds expect different texts.
        EXPECT_EQ(error, link + " is a symbolic link, which Velmora never writes through");
        EXPECT_EQ(readFile(target), "mine");
        EXPECT_EQ(QFileInfo(target).permissions(), permissions);
        // The link must still be there: replacing it with a regular file would spare the target
        // but is not a refusal.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        ASSERT_TRUE(QFile::remove(link));
    }
    // A link that points nowhere is not followed to make a file there either.
    ASSERT_TRUE(QFile::remove(target));
    ASSERT_TRUE(QFile::link(target, path));
    EXPECT_FALSE(history.save());
    // Asks about the target's own path, as a save that opened the dangling link for writing would
    // have created the file there.
    EXPECT_FALSE(QFileInfo::exists(target));
}

// Decodes, encodes and decodes again. Comparing both the records and the bytes shows that nothing
// is lost and that the encoding is stable.
TEST_F(NetworkHistoryTest, TextsReadBackExactlyAsTheyWereRead) {
    // Lone surrogates have no UTF-8 form; two keys differing only in one must stay two keys.
    const QByteArray stored =
        R"({"networkID":"a\ud800b","ssid":"caf\u00e9 \ud83d\ude00 \udc00\ud800",)"
        R"("devices":{},"blocks":{)"
        R"("a\ud800":{"createdAt":"2025-06-01T08:00:00Z"},)"
        R"("a\udc00":{"createdAt":"2025-06-01T09:00:00Z"},)"
        R"("tab\t\"quote\"\\ \u0001":{"createdAt":"2025-06-01T10:00:00Z"}}})";
    const auto first = decodeHistory(stored);
    ASSERT_TRUE(first);
    // Counts UTF-16 units: the letter a, the lone surrogate and the letter b.
    ASSERT_EQ(first->networkID.size(), 3);
    EXPECT_TRUE(first->networkID[1].isHighSurrogate());
    // Had the surrogates been replaced by a common substitute character, the first two keys would
    // have merged and left 2 entries.
    EXPECT_EQ(first->blocks->size(), 3);

    const auto saved = encodeHistory(*first);
    ASSERT_TRUE(saved);
    QString error;
    const auto second = decodeHistory(*saved, &error);
    ASSERT_TRUE(second) << error.toStdString();
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(encodeHistory(*second), saved);
}

// Every place a text is stored, with U+FEFF wherever a byte-order mark could be taken for one.
TEST_F(NetworkHistoryTest, TextsComeBackExactlyAsWritten) {
    const QString mark(QChar(0xFEFF));
    // The mark appears at the start, after escapes, doubled, at the end and alone, because a
    // decoder that takes each piece of text for a fresh stream could swallow it at any of these
    // points.
    const QString texts[] = {
        mark + "Living Room",
        "Tab\t" + mark + "Name",
        mark,
        mark + mark + "x",
        "end" + mark,
        "\"" + mark + "quoted\"",
        "\\" + mark,
        QString(QChar(0xD800)) + mark,
        "\x01" + mark + "\x01",
        mark + "caf\u00e9 \U0001F600",
        "",
    };
    for (const QString& text : texts) {
        // Percent encoding makes the marks and control characters visible in the failure output.
        SCOPED_TRACE(text.toUtf8().toPercentEncoding().toStdString());
        // The same text serves as identity, ssid, both map keys, custom name, service and block
        // address. The device keeps an ordinary mac, so a map key must be stored in its own right
        // and not be rebuilt from the device.
        NetworkHistory history{text, text, {}, QMap<QString, BlockEntry>()};
        Device device = deviceWithSessions("aa:bb:cc:dd:ee:01", {});
        device.customName = text;
        device.services = {text};
        history.devices.insert(text, device);
        history.blocks->insert(text, BlockEntry{std::nullopt, at(11), text});

        const auto saved = encodeHistory(history);
        ASSERT_TRUE(saved);
        QString error;
        EXPECT_EQ(decodeHistory(*saved, &error), history) << error.toStdString();
        // The platform's parser reads the file the same way.
        EXPECT_EQ(QJsonDocument::fromJson(*saved).object().value("ssid").toString(), text);
        // Earlier builds wrote U+FEFF raw.
        const QByteArray raw = QByteArray(*saved).replace("\\ufeff", "\xEF\xBB\xBF");
        EXPECT_EQ(decodeHistory(raw, &error), history) << error.toStdString();
    }
}

// Optional members may be missing but not mistyped: a record without ssid loads, while a numeric
// one spoils the whole file. Required members, such as networkID and a block's createdAt, must be
// present as well.
TEST_F(NetworkHistoryTest, WrongTypesAnywhereRejectTheFile) {
    for (const QByteArray& bad :
         {QByteArray("not json"), QByteArray("[]"), QByteArray(R"({"devices":{}})"),
          QByteArray(R"({"networkID":"net","devices":[]})"),
          QByteArray(R"({"networkID":"net","devices":{},"blocks":{"x":{}}})"),
          QByteArray(R"({"networkID":"net","devices":{},"blocks":{"x":)"
                     R"({"createdAt":"2025-06-01T08:00:00Z","address":5}}})"),
          QByteArray(R"({"networkID":"net","devices":{},"ssid":5})")}) {
        QString error;
        EXPECT_FALSE(decodeHistory(bad, &error)) << bad.toStdString();
        // A refusal must come with a reason, not just an empty result.
        EXPECT_FALSE(error.isEmpty());
    }
}

// As in the platform's parser, an earlier member counts for nothing, whatever it holds.
TEST_F(NetworkHistoryTest, OfMembersOfTheSameNameTheLastCountsAtEveryLevel) {
    const QByteArray device =
        R"({"mac":"aa:bb:cc:dd:ee:01","ip":"10.0.0.5","services":[],)"
        R"("firstSeen":"2025-06-01T08:00:00Z","lastSeen":"2025-06-01T09:00:00Z",)"
        R"("sessions":[],"missedScans":1,"isThisMac":false,"isGateway":false})";
    const QByteArray block = R"({"createdAt":"2025-06-01T08:00:00Z"})";
    // Puts a wrong value before the right one at several depths: the identity, the device map, a
    // device inside it and a block. A reader that rejected a member as soon as it saw it would
    // fail here.
    const QByteArray taken = R"({"networkID":5,"devices":[],"devices":{"aa:bb:cc:dd:ee:01":[],)"
                             R"("aa:bb:cc:dd:ee:01":)" + device + R"(},"blocks":{"x":{},"x":)" +
                             block + R"(},"networkID":"net"})";
    QString error;
    const auto history = decodeHistory(taken, &error);
    ASSERT_TRUE(history) << error.toStdString();
    EXPECT_EQ(history->networkID, "net");
    EXPECT_EQ(history->devices.keys(), QStringList{"aa:bb:cc:dd:ee:01"});
    EXPECT_EQ(history->blocks, (QMap<QString, BlockEntry>{{"x", BlockEntry{std::nullopt, at(8)}}}));

    // The same idea reversed: a valid member followed by a bad one of the same name. Falling back
    // to the earlier value would hide the damage, so the file is refused.
    for (const QByteArray& refused :
         {QByteArray(R"({"networkID":"net","devices":{"m":)" + device + R"(,"m":[]}})"),
          QByteArray(R"({"networkID":"net","devices":{},"blocks":{"x":)" + block + R"(,"x":{}}})"),
          QByteArray(R"({"networkID":"net","devices":{},"networkID":5})")}) {
        EXPECT_FALSE(decodeHistory(refused)) << refused.toStdString();
    }
}

// The file is read straight from its bytes; what the platform's JSON parser takes or refuses,
// the history reader takes or refuses alike.
TEST_F(NetworkHistoryTest, ReadsTheJsonThePlatformReadsAndNothingElse) {
    // MISSED is a placeholder to be replaced by each case's text, so the template is not valid
    // JSON by itself.
    const QByteArray device =
        R"({"mac":"aa:bb:cc:dd:ee:01","ip":"10.0.0.5","services":[],)"
        R"("firstSeen":"2025-06-01T08:00:00Z","lastSeen":"2025-06-01T09:00:00Z",)"
        R"("sessions":[{"start":"2025-06-01T08:00:00Z","end":"2025-06-01T09:00:00Z"}],)"
        R"("missedScans":MISSED,"isThisMac":false,"isGateway":false})";
    // The text for missed is pasted in raw and may bring further members: 1,"missedScans":4 yields
    // the name twice. The percent sign in around marks where the document goes, leaving room for
    // bytes before and after it.
    const auto history = [&](const QByteArray& missed, const QByteArray& around = "%") {
        QByteArray body = R"({"networkID":"net","devices":{"aa:bb:cc:dd:ee:01":)" +
                          QByteArray(device).replace("MISSED", missed) + "}}";
        return QByteArray(around).replace("%", body);
    };
    // Some refusals are a matter of JSON syntax, others of the field: 1.5 is valid JSON but no
    // whole number, and 9223372036854775808 is one more than a signed 64-bit integer holds. The
    // nested arrays sit inside three objects, so 1000 of them reach level 1003, within the limit
    // of 1024, while 1100 exceed it.
    struct Case {
        const char* what;
        QByteArray json;
        std::optional<std::int64_t> missedScans;  // none: refused
    } cases[] = {
        {"plain", history("2"), 2},
        {"byte-order mark and white space", history("2", "\xEF\xBB\xBF \t\r\n%\n"), 2},
        {"a whole number with a fraction part", history("2.0"), 2},
        {"an exponent", history("3e1"), 30},
        {"the last of duplicate members", history("1,\"missedScans\":4"), 4},
        {"an earlier duplicate of another type", history("\"many\",\"missedScans\":4"), 4},
        {"an earlier duplicate that is an object", history("{\"x\":[]},\"missedScans\":4"), 4},
        {"a duplicate name written with an escape", history("\"x\",\"\\u006dissedScans\":4"), 4},
        {"an earlier broken array of sessions",
         history("2,\"sessions\":[{\"start\":5}],\"sessions\":[]"), 2},
        {"a later duplicate of the wrong type", history("4,\"missedScans\":\"x\""), std::nullopt},
        {"a later broken array of sessions",
         history("2,\"sessions\":[],\"sessions\":[{\"start\":5}]"), std::nullopt},
        {"an earlier duplicate that is not JSON", history("[1,],\"missedScans\":4"), std::nullopt},
        {"a number ending in a point", history("5."), 5},
        {"a number starting with a point", history(".0"), 0},
        {"a fraction starting with a point", history(".5"), std::nullopt},
        {"a fraction", history("1.5"), std::nullopt},
        {"beyond 64 bits", history("9223372036854775808"), std::nullopt},
        {"a leading zero", history("01"), std::nullopt},
        {"an infinite number", history("1e400"), std::nullopt},
        {"null where a number belongs", history("null"), std::nullopt},
        {"text after the document", history("2", "% x"), std::nullopt},
        {"a zero byte after the document", history("2", QByteArray("%\0", 2)), std::nullopt},
        {"a cut document", history("2").chopped(1), std::nullopt},
        {"a trailing comma", history("2,"), std::nullopt},
        {"invalid UTF-8 in a skipped member", history("2,\"x\":\"\xC0\xAF\""), std::nullopt},
        {"an encoded surrogate", history("2,\"x\":\"\xED\xA0\x80\""), std::nullopt},
        {"a bad escape", history("2,\"x\":\"\\u12G4\""), std::nullopt},
        {"nesting beyond 1024 levels",
         history("2,\"x\":" + QByteArray(1100, '[') + QByteArray(1100, ']')), std::nullopt},
        {"nesting within the limit",
         history("2,\"x\":" + QByteArray(1000, '[') + QByteArray(1000, ']')), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        const auto decoded = decodeHistory(c.json, &error);
        // Stops the whole test on a mismatch, so that below a decoded record implies an expected
        // number to dereference.
        ASSERT_EQ(decoded.has_value(), c.missedScans.has_value()) << error.toStdString();
        if (decoded) {
            EXPECT_EQ(decoded->devices.value("aa:bb:cc:dd:ee:01").missedScans, *c.missedScans);
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

}  // namespace
}  // namespace velmora
