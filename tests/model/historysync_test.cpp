// Two programs keeping one network's history (the application and a command-line mode beside
// it), shown with two records loaded from one file, and once with a second process.
#include "model/historymerge.h"
#include "model/networkhistory.h"

#include "monitor/monitorlog.h"
#include "router/routerlog.h"
#include "support/historyprograms.h"
#include "support/temphome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

const QString networkID = QStringLiteral("00:1a:2b:3c:4d:5e");
const QString phone = QStringLiteral("aa:00:00:00:00:01");
const QString tablet = QStringLiteral("aa:00:00:00:00:02");
const QString newcomer = QStringLiteral("aa:00:00:00:00:03");

QDateTime at(int hour, int minute = 0) {
    return QDateTime(QDate(2025, 6, 1), QTime(hour, minute), Qt::UTC);
}

Device device(const QString& mac, QList<ConnectionSession> sessions = {{at(8), at(9)}}) {
    Device d;
    d.mac = mac;
    d.ip = QStringLiteral("192.168.1.%1").arg(mac.right(1));
    d.firstSeen = at(8);
    d.lastSeen = sessions.isEmpty() ? at(8) : sessions.last().end.value_or(at(8));
    d.sessions = std::move(sessions);
    return d;
}

class HistorySyncTest : public test::TempHomeTest {
protected:
    // The file both programs start from: a named phone, a tablet, a block on the tablet.
    void SetUp() override {
        TempHomeTest::SetUp();
        NetworkHistory stored{networkID, QStringLiteral("Home"), {}, QMap<QString, BlockEntry>()};
        Device named = device(phone);
        named.customName = QStringLiteral("Anna's phone");
        stored.devices.insert(phone, named);
        stored.devices.insert(tablet, device(tablet));
        stored.blocks->insert(tablet, BlockEntry{at(13), at(12)});
        ASSERT_TRUE(stored.save());
        m_start = fileBytes();
    }

    QByteArray fileBytes() const {
        QFile file(historyFileURL(networkID));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The file as a program that saved it last holds it (a load would close open periods).
    NetworkHistory stored() const { return decodeHistory(fileBytes()).value_or(NetworkHistory()); }
    void startOver() {
        QFile file(historyFileURL(networkID));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(m_start);
    }

private:
    QByteArray m_start;
};

using Change = std::function<void(NetworkHistory&)>;

void rename(NetworkHistory& h, const QString& mac, const QString& name) {
    h.devices[mac].customName = name;
}

// Each program changes its own record and saves; whichever saves first, the file ends with
// both changes, and the program saving last holds what the file holds.
TEST_F(HistorySyncTest, NeitherProgramLosesTheOthersChange) {
    struct Case {
        const char* what;
        Change other;
        Change mine;
        std::function<void(const NetworkHistory&)> expect;
    };
    const BlockEntry renewed{at(15), at(14)};
    const Case cases[] = {
        {"device added | name edited",
         [](NetworkHistory& h) { h.devices.insert(newcomer, device(newcomer)); },
         [](NetworkHistory& h) { rename(h, tablet, QStringLiteral("Tablet")); },
         [](const NetworkHistory& h) {
             EXPECT_TRUE(h.devices.contains(newcomer));
             EXPECT_EQ(h.devices.value(tablet).customName, QStringLiteral("Tablet"));
         }},
        {"name edited | kind edited",
         [](NetworkHistory& h) { rename(h, phone, QStringLiteral("Ben's phone")); },
         [](NetworkHistory& h) { h.devices[phone].kindOverride = DeviceKind::tablet; },
         [](const NetworkHistory& h) {
             EXPECT_EQ(h.devices.value(phone).customName, QStringLiteral("Ben's phone"));
             EXPECT_EQ(h.devices.value(phone).kindOverride, DeviceKind::tablet);
         }},
        {"block added | name edited",
         [](NetworkHistory& h) {
             h.blocks->insert(phone, BlockEntry{std::nullopt, at(14)});
         },
         [](NetworkHistory& h) { rename(h, tablet, QStringLiteral("Tablet")); },
         [](const NetworkHistory& h) {
             EXPECT_EQ(h.blocks->value(phone), (BlockEntry{std::nullopt, at(14)}));
             EXPECT_EQ(h.blocks->value(tablet), (BlockEntry{at(13), at(12)}));
         }},
        {"block removed | device added", [](NetworkHistory& h) { h.blocks->remove(tablet); },
         [](NetworkHistory& h) { h.devices.insert(newcomer, device(newcomer)); },
         [](const NetworkHistory& h) {
             EXPECT_EQ(h.blocks, (QMap<QString, BlockEntry>())) << "not brought back";
             EXPECT_TRUE(h.devices.contains(newcomer));
         }},
        {"block placed anew | the old one lifted",
         [&](NetworkHistory& h) { h.blocks->insert(tablet, renewed); },
         [](NetworkHistory& h) { h.blocks->remove(tablet); },
         [&](const NetworkHistory& h) { EXPECT_EQ(h.blocks->value(tablet), renewed); }},
        {"sessions: back online | name edited",
         [](NetworkHistory& h) {
             Device& d = h.devices[phone];
             d.sessions.append({at(11), std::nullopt});
             d.lastSeen = at(11, 30);
         },
         [](NetworkHistory& h) { rename(h, phone, QStringLiteral("Ben's phone")); },
         [](const NetworkHistory& h) {
             const Device d = h.devices.value(phone);
             EXPECT_EQ(d.sessions,
                       (QList<ConnectionSession>{{at(8), at(9)}, {at(11), std::nullopt}}));
             EXPECT_EQ(d.lastSeen, at(11, 30));
             EXPECT_EQ(d.customName, QStringLiteral("Ben's phone"));
         }},
        {"sessions: each opens its own for one stay",
         [](NetworkHistory& h) {
             h.devices[phone].sessions.append({at(11, 5), std::nullopt});
         },
         [](NetworkHistory& h) {
             h.devices[phone].sessions.append({at(11), at(11, 30)});
         },
         [](const NetworkHistory& h) {
             EXPECT_EQ(h.devices.value(phone).sessions,
                       (QList<ConnectionSession>{{at(8), at(9)}, {at(11), std::nullopt}}));
         }},
        {"device forgotten | another renamed", [](NetworkHistory& h) { h.devices.remove(tablet); },
         [](NetworkHistory& h) { rename(h, phone, QStringLiteral("Ben's phone")); },
         [](const NetworkHistory& h) {
             EXPECT_FALSE(h.devices.contains(tablet));
             EXPECT_EQ(h.devices.value(phone).customName, QStringLiteral("Ben's phone"));
         }},
        {"device forgotten and seen again | its old period continued",
         [](NetworkHistory& h) {
             h.devices.remove(tablet);
             Device again = device(tablet, {{at(14), std::nullopt}});
             again.firstSeen = at(14);
             again.lastSeen = at(14);
             h.devices.insert(tablet, again);
         },
         [](NetworkHistory& h) {
             Device& d = h.devices[tablet];
             d.sessions.last().end.reset();  // seen again soon enough to go on with it
             d.lastSeen = at(13);
         },
         [](const NetworkHistory& h) {
             const Device d = h.devices.value(tablet);
             EXPECT_EQ(d.firstSeen, at(14)) << "the old first sighting stays forgotten";
             EXPECT_EQ(d.sessions, (QList<ConnectionSession>{{at(14), std::nullopt}}));
             EXPECT_EQ(d.lastSeen, at(14));
         }},
        {"device forgotten | the same renamed", [](NetworkHistory& h) { h.devices.remove(tablet); },
         [](NetworkHistory& h) { rename(h, tablet, QStringLiteral("Tablet")); },
         [](const NetworkHistory& h) {
             EXPECT_EQ(h.devices.value(tablet).customName, QStringLiteral("Tablet"))
                 << "what the user wrote is kept";
         }},
    };
    for (const Case& c : cases) {
        for (const bool otherFirst : {true, false}) {
            for (const bool copied : {false, true}) {
                SCOPED_TRACE(std::string(c.what) +
                             (otherFirst ? ", other saves first" : ", mine first") +
                             (copied ? ", a copy" : ", loaded"));
                startOver();
                NetworkHistory mine = loadHistory(networkID);
                // A copy of a record is a record of its own, as if loaded at the same time.
                NetworkHistory other = copied ? mine : loadHistory(networkID);
                c.other(other);
                c.mine(mine);
                NetworkHistory& first = otherFirst ? other : mine;
                NetworkHistory& last = otherFirst ? mine : other;
                ASSERT_TRUE(first.save());
                ASSERT_TRUE(last.save());

                c.expect(stored());
                EXPECT_EQ(last, stored());
            }
        }
    }
}

// The scan writes copies of the application's record off the main thread while the record goes
// on changing: a copy written before (or after) a later save of the record never brings back
// what the record dropped meanwhile, nor replaces what another program saved.
TEST_F(HistorySyncTest, CopiesSavedInTheBackgroundFollowTheirRecord) {
    for (const bool waitForCopy : {true, false}) {
        SCOPED_TRACE(waitForCopy ? "copy written first" : "copy asked for first");
        startOver();
        NetworkHistory app = loadHistory(networkID);
        app.blocks->insert(phone, BlockEntry{std::nullopt, at(14)});
        QFuture<std::optional<QString>> copy = saveHistoryInBackground(app);
        if (waitForCopy)
            copy.waitForFinished();

        NetworkHistory other = loadHistory(networkID);
        other.devices.insert(newcomer, device(newcomer));
        ASSERT_TRUE(other.save());

        app.blocks->remove(phone);  // unblocked meanwhile
        rename(app, tablet, QStringLiteral("Tablet"));
        ASSERT_TRUE(app.save());
        copy.waitForFinished();
        EXPECT_EQ(copy.result(), std::nullopt);
        app.takeInSaves();

        const NetworkHistory file = stored();
        EXPECT_FALSE(file.blocks->contains(phone));
        EXPECT_TRUE(file.devices.contains(newcomer));
        EXPECT_EQ(file.devices.value(tablet).customName, QStringLiteral("Tablet"));
        EXPECT_EQ(app, file);
    }
}

TEST(HistoryMerge, ConnectedPeriodsKeepTheirBound) {
    NetworkHistory base{networkID, std::nullopt, {}, std::nullopt};
    QList<ConnectionSession> full;
    for (int i = 0; i < maxSessionsPerDevice; ++i)
        full.append({at(0).addSecs(i * 60), at(0).addSecs(i * 60 + 30)});
    base.devices.insert(phone, device(phone, full));
    NetworkHistory ours = base;
    NetworkHistory theirs = base;
    ours.devices[phone].sessions.removeFirst();
    ours.devices[phone].sessions.append({at(22), at(22, 30)});
    theirs.devices[phone].sessions.removeFirst();
    theirs.devices[phone].sessions.append({at(23), std::nullopt});

    const QList<ConnectionSession> merged =
        mergeHistories(base, ours, theirs).devices.value(phone).sessions;
    ASSERT_EQ(merged.size(), maxSessionsPerDevice);
    EXPECT_EQ(merged.first(), full[2]) << "the oldest dropped";
    EXPECT_EQ(merged.last(), (ConnectionSession{at(23), std::nullopt}));
    EXPECT_EQ(merged[merged.size() - 2], (ConnectionSession{at(22), at(22, 30)}));
}

// A save cut short leaves its temporary file beside the history; the next load or save of that
// history removes it, never one of another history or another file.
TEST_F(HistorySyncTest, TemporaryFilesOfInterruptedSavesAreRemoved) {
    const QString folder = historyFolder(networkID);
    const QString name = QFileInfo(historyFileURL(networkID)).fileName();
    const QString similar = QFileInfo(historyFileURL(networkID + QStringLiteral("0"))).fileName();
    const QStringList stale = {u'.' + name + QStringLiteral(".a1B2c3"),
                               u'.' + name + QStringLiteral(".ZZZZZZ")};
    const QStringList others = {
        u'.' + similar + QStringLiteral(".a1B2c3"),  // a history whose name begins alike
        u'.' + name + QStringLiteral(".a1B2c"),      // not a temporary file's name
        u'.' + name + QStringLiteral(".a1B2c3.json"),
        name + QStringLiteral(".unreadable-20250601-120000"),  // kept for the user to recover
        u'.' + name + QStringLiteral(".lock"),
    };
    const auto plant = [&](const QStringList& names) {
        for (const QString& file : names) {
            QFile planted(folder + u'/' + file);
            ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
            planted.write("{\"networkID\":\"");
        }
    };
    const auto files = [&] {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    };
    QStringList kept = others + QStringList{name};
    kept.sort();

    for (const char* step : {"load", "save"}) {
        SCOPED_TRACE(step);
        plant(stale + others);
        NetworkHistory history = loadHistory(networkID);
        if (QByteArray(step) == "save") {
            plant(stale);
            ASSERT_TRUE(history.save());
        }
        EXPECT_EQ(files(), kept);
    }
}

// The same with a program of its own: it loads, this process saves an edit, then it saves its
// own change; and the other way round.
TEST_F(HistorySyncTest, AnotherProcessKeepsWhatThisOneSaved) {
    NetworkHistory app = loadHistory(networkID);
    QProcess other;
    ASSERT_TRUE(test::startHelper(other, QStringLiteral(VELMORA_HISTORYEDIT),
                                  {networkID, newcomer, QStringLiteral("Guest laptop")}, "loaded"));

    rename(app, phone, QStringLiteral("Ben's phone"));
    ASSERT_TRUE(app.save());
    other.write("go\n");
    ASSERT_TRUE(other.waitForFinished(30000));
    ASSERT_EQ(other.readAll().trimmed(), "saved");

    app.devices[tablet].kindOverride = DeviceKind::tablet;
    ASSERT_TRUE(app.save());
    const NetworkHistory file = stored();
    EXPECT_EQ(file.devices.value(phone).customName, QStringLiteral("Ben's phone"));
    EXPECT_EQ(file.devices.value(tablet).kindOverride, DeviceKind::tablet);
    EXPECT_EQ(file.devices.value(newcomer).customName, QStringLiteral("Guest laptop"));
    EXPECT_TRUE(file.blocks->contains(newcomer));
    EXPECT_EQ(app, file);
}

// A save that cannot take the lock writes nothing, says why naming the lock file, and keeps its
// changes for the next save: the lock file cannot be opened (here and in a second program that
// has no descriptors left, or runs as another user), or another program holds the lock past the
// wait.
TEST_F(HistorySyncTest, NoSaveWithoutTheLock) {
    const QString lockPath = historyLockPath(historyFileURL(networkID));
    const QByteArray start = fileBytes();
    const auto cannotOpen = [&](const char* why) {
        return QStringLiteral("the lock file ") + lockPath + QStringLiteral(" can't be opened: ") +
               QString::fromUtf8(why);
    };

    // A folder in the lock file's place.
    ASSERT_TRUE(QFile::remove(lockPath));
    ASSERT_TRUE(QDir().mkdir(lockPath));
    NetworkHistory mine = loadHistory(networkID);
    rename(mine, tablet, QStringLiteral("Tablet"));
    QString error;
    EXPECT_FALSE(mine.save(&error));
    EXPECT_EQ(error, cannotOpen("Is a directory"));
    EXPECT_EQ(fileBytes(), start);
    EXPECT_EQ(mine.devices.value(tablet).customName, QStringLiteral("Tablet"));
    ASSERT_TRUE(QDir().rmdir(lockPath));
    ASSERT_TRUE(mine.save());
    EXPECT_EQ(stored().devices.value(tablet).customName, QStringLiteral("Tablet"));

    // Another program that cannot open it.
    struct Case {
        const char* what;
        QByteArray go;
        const char* why;
    };
    QList<Case> cases = {{"no descriptors left", "go without descriptors\n", "Too many open files"}};
    if (::geteuid() == 0) {
        // The folders let the other user in and write the history: only its lock is not theirs.
        for (QString folder = historyFolder(networkID); folder.startsWith(homePath());
             folder = QFileInfo(folder).path())
            ASSERT_TRUE(QFile::setPermissions(folder, QFile::Permissions(0x7777)));
        cases.append({"another user's lock file", "go as 65534\n", "Permission denied"});
    } else {
        std::cout << "[  NOTE    ] another user's lock file: needs root to run as another user\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray before = fileBytes();
        QProcess other;
        ASSERT_TRUE(test::startHelper(other, QStringLiteral(VELMORA_HISTORYEDIT),
                                      {networkID, newcomer, QStringLiteral("Guest laptop")},
                                      "loaded"));
        other.write(c.go);
        ASSERT_TRUE(other.waitForFinished(30000));
        EXPECT_EQ(QString::fromUtf8(other.readAll().trimmed()),
                  QStringLiteral("not saved: ") + cannotOpen(c.why));
        EXPECT_EQ(fileBytes(), before);
    }

    // Another program holding the lock: the save gives up after the wait.
    test::HistoryLockHolder holder(networkID);
    ASSERT_TRUE(holder.isHolding());
    rename(mine, phone, QStringLiteral("Ben's phone"));
    const QByteArray before = fileBytes();
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(mine.save(&error));
    EXPECT_GE(waited.elapsed(), historyLockWait.count() - 50);
    EXPECT_EQ(error, historyLockHeldReason());
    EXPECT_EQ(fileBytes(), before);
    // A load still reads the file, and says why it went without the lock.
    QString problem;
    EXPECT_EQ(loadHistory(networkID, &problem).devices.value(tablet).customName,
              QStringLiteral("Tablet"));
    EXPECT_EQ(problem, error);
    holder.release();
    ASSERT_TRUE(mine.save(&error)) << error.toStdString();
    EXPECT_EQ(stored().devices.value(phone).customName, QStringLiteral("Ben's phone"));
    EXPECT_EQ(stored().devices.value(tablet).customName, QStringLiteral("Tablet"));
}

// A load that cannot take the lock still reads the file, but neither sets an undecodable file
// aside nor removes what interrupted saves left: a save may be running. The next save that holds
// the lock sets the file aside before it writes.
TEST_F(HistorySyncTest, OnlyALoadHoldingTheLockMovesOrRemovesFiles) {
    const QString path = historyFileURL(networkID);
    const QString lockPath = historyLockPath(path);
    const QString leftover =
        historyFolder(networkID) + QStringLiteral("/.") + QFileInfo(path).fileName() + QStringLiteral(".a1B2c3");
    const auto plant = [](const QString& file, const QByteArray& bytes) {
        QFile planted(file);
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write(bytes);
    };
    ASSERT_TRUE(QFile::remove(lockPath));
    ASSERT_TRUE(QDir().mkdir(lockPath));
    plant(leftover, "{\"networkID\":\"");

    QString problem;
    EXPECT_EQ(loadHistory(networkID, &problem).devices.value(phone).customName,
              QStringLiteral("Anna's phone"));
    EXPECT_TRUE(problem.contains(lockPath)) << problem.toStdString();
    const QByteArray broken = fileBytes().chopped(20);
    plant(path, broken);
    NetworkHistory mine = loadHistory(networkID);
    EXPECT_TRUE(mine.devices.isEmpty());
    EXPECT_EQ(fileBytes(), broken) << "left in place";
    EXPECT_TRUE(QFile::exists(leftover));

    ASSERT_TRUE(QDir().rmdir(lockPath));
    mine.devices.insert(newcomer, device(newcomer));
    ASSERT_TRUE(mine.save());
    EXPECT_FALSE(QFile::exists(leftover));
    const QStringList aside = QDir(historyFolder(networkID))
                                  .entryList({QFileInfo(path).fileName() + QStringLiteral(".unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(historyFolder(networkID) + u'/' + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), broken);
    EXPECT_EQ(stored().devices.keys(), QStringList{newcomer});
}

// Another program wrote the file since this record loaded it, and what it wrote does not decode:
// the save keeps it aside, as a load does, with a line in the log, and then writes.
TEST_F(HistorySyncTest, AFileThatNoLongerDecodesIsSetAsideBeforeTheSave) {
    const QString path = historyFileURL(networkID);
    const QString folder = historyFolder(networkID);
    const QString name = QFileInfo(path).fileName();
    struct Case {
        const char* what;
        QByteArray written;
    };
    const QByteArray whole = fileBytes();
    QByteArray later = whole;
    later.replace("\"customName\":\"Anna's phone\"",
                  "\"customName\":\"Anna's phone\",\"kindOverride\":\"drone\"");
    ASSERT_NE(later, whole);
    const Case cases[] = {
        {"cut short", whole.left(whole.size() / 2)},
        {"corrupt", QByteArray(64, '\0')},
        {"a kind from a later release", later},
    };
    logHistoryNotices();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        NetworkHistory mine = loadHistory(networkID);
        rename(mine, tablet, QStringLiteral("Tablet"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.written);
        }
        ASSERT_TRUE(mine.save());

        const QStringList aside = QDir(folder).entryList({name + QStringLiteral(".unreadable-*")});
        ASSERT_EQ(aside.size(), 1);
        QFile kept(folder + u'/' + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.written);
        EXPECT_EQ(stored(), mine);
        EXPECT_EQ(stored().devices.value(tablet).customName, QStringLiteral("Tablet"));
        EXPECT_TRUE(test::fileText(routerLogPath()).contains(folder + u'/' + aside.first()));
        ASSERT_TRUE(kept.remove());
    }
}

// Another program keeps writing a file this build cannot read, round after round: each content
// is set aside once, however many saves find it, and every copy is the user's alone, as the
// folder is.
TEST_F(HistorySyncTest, EachUnreadableContentIsSetAsideOnceAndKeptPrivate) {
    const QString path = historyFileURL(networkID);
    const QString folder = historyFolder(networkID);
    const auto modeOf = [](const QString& file) {
        struct stat status {};
        return ::stat(QFile::encodeName(file).constData(), &status) == 0 ? status.st_mode & 07777
                                                                         : 0u;
    };
    const QByteArray first = fileBytes().left(fileBytes().size() / 2);
    const QByteArray second(32, '\0');
    const QByteArray rounds[] = {first, first, second, first, second};
    NetworkHistory mine = loadHistory(networkID);
    int round = 0;
    for (const QByteArray& written : rounds) {
        SCOPED_TRACE(++round);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner |
                                            QFile::ReadGroup | QFile::ReadOther));
            file.write(written);
        }
        rename(mine, tablet, QStringLiteral("Tablet %1").arg(round));
        ASSERT_TRUE(mine.save());
    }
    const QStringList aside = QDir(folder).entryList(
        {QFileInfo(path).fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 2) << aside.join(u' ').toStdString();
    QList<QByteArray> kept;
    for (const QString& name : aside) {
        QFile copy(folder + u'/' + name);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        kept.append(copy.readAll());
        EXPECT_EQ(modeOf(copy.fileName()), 0600u) << name.toStdString();
    }
    EXPECT_TRUE(kept.contains(first));
    EXPECT_TRUE(kept.contains(second));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(stored().devices.value(tablet).customName, QStringLiteral("Tablet 5"));
}

// The folder of the histories is made private when it is made (the fixture's first save made
// it), never left open in between.
TEST_F(HistorySyncTest, TheFolderIsMadePrivate) {
    const QString folder = historyFolder(networkID);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    // One an earlier build left open to others is made private at the next save.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    NetworkHistory mine = loadHistory(networkID);
    ASSERT_TRUE(mine.save());
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

}  // namespace
}  // namespace velmora
