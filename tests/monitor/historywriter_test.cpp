// The history writer with its saves answered by the test: which records it writes, when it tries
// a failed one again, and what it answers its callers.
#include "monitor/historywriter.h"

#include "support/manualclock.h"
#include "support/runtask.h"
#include "support/historyprograms.h"
#include "support/temphome.h"

#include <QCoreApplication>
#include <QPromise>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::ManualClock;

const QString networkID = QStringLiteral("00:1a:2b:3c:4d:5e");
const QString phone = QStringLiteral("aa:00:00:00:00:01");

NetworkHistory named(const QString& name) {
    NetworkHistory history{networkID, std::nullopt, {}, std::nullopt};
    Device device;
    device.mac = phone;
    device.customName = name;
    history.devices.insert(phone, device);
    return history;
}

std::optional<QString> nameIn(const NetworkHistory& history) {
    return history.devices.value(phone).customName;
}

// Keeps what the task gives once it ends.
template <typename T>
QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>* into) {
    *into = co_await std::move(task);
}

// Saves that wait for the test's answer, in the order the writer asked for them.
class AnsweredSaves {
public:
    HistoryWriter::Save save() {
        return [this](const NetworkHistory& history) {
            auto asked = std::make_unique<Asked>();
            asked->history = history;
            asked->promise.start();
            QFuture<std::optional<QString>> future = asked->promise.future();
            m_asked.push_back(std::move(asked));
            return future;
        };
    }

    int count() const { return static_cast<int>(m_asked.size()); }
    const NetworkHistory& history(int index) const { return m_asked.at(index)->history; }

    // Ends the save; the writer hears of it from the event loop.
    void answer(int index, std::optional<QString> failure = std::nullopt) {
        QPromise<std::optional<QString>>& promise = m_asked.at(index)->promise;
        promise.addResult(std::move(failure));
        promise.finish();
    }

private:
    struct Asked {
        NetworkHistory history;
        QPromise<std::optional<QString>> promise;
    };
    std::vector<std::unique_ptr<Asked>> m_asked;
};

class HistoryWriterTest : public test::TempHomeTest {
protected:
    void answerAndWait(int index, std::optional<QString> failure = std::nullopt) {
        const int ends = ended;
        saves.answer(index, std::move(failure));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended > ends; }, 5000));
    }

    ManualClock clock;
    AnsweredSaves saves;
    std::unique_ptr<HistoryWriter> writer = std::make_unique<HistoryWriter>(clock, saves.save());
    int ended = 0;
    QMetaObject::Connection written =
        QObject::connect(writer.get(), &HistoryWriter::written, [this] { ++ended; });
    QMetaObject::Connection failed =
        QObject::connect(writer.get(), &HistoryWriter::failed, [this] { ++ended; });
};

TEST_F(HistoryWriterTest, ABurstOfChangesMakesOneSaveOfTheNewest) {
    writer->hand(named(QStringLiteral("name 1")));
    quint64 middle = 0;
    for (int n = 2; n <= 10; ++n) {
        const quint64 number = writer->hand(named(QStringLiteral("name %1").arg(n)));
        if (n == 5)
            middle = number;
    }
    ASSERT_EQ(saves.count(), 1) << "one save at a time";
    std::optional<std::optional<QString>> answer;
    QCoro::Task<> waiting = keep(writer->outcome(networkID, middle), &answer);

    answerAndWait(0);
    EXPECT_FALSE(answer) << "the first save did not hold change 5";
    EXPECT_TRUE(writer->isUnsaved(networkID));
    ASSERT_EQ(saves.count(), 2) << "the queued changes make one save";
    EXPECT_EQ(nameIn(saves.history(1)), QStringLiteral("name 10"));

    answerAndWait(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_FALSE(writer->isUnsaved(networkID));
    EXPECT_EQ(writer->newestChange(networkID), 0u) << "nothing is kept once written";
    EXPECT_EQ(saves.count(), 2);
}

// A save that fails is tried again with a growing wait until it lands, and then no more. An
// older save that lands meanwhile does not count as the newer change.
TEST_F(HistoryWriterTest, AFailedSaveIsTriedAgainWithAGrowingWaitUntilItLands) {
    NetworkHistory blocked = named(QStringLiteral("Anna"));
    blocked.blocks = QMap<QString, BlockEntry>{{phone, BlockEntry{std::nullopt, clock.now()}}};
    writer->hand(blocked);
    NetworkHistory lifted = blocked;
    lifted.blocks->clear();
    const quint64 lift = writer->hand(lifted);
    std::optional<std::optional<QString>> liftAnswer;
    QCoro::Task<> waiting = keep(writer->outcome(networkID, lift), &liftAnswer);

    answerAndWait(0);  // the older record, with the block, lands
    EXPECT_TRUE(writer->isUnsaved(networkID));
    ASSERT_EQ(saves.count(), 2);
    const QString full = QStringLiteral("No space left on device");
    answerAndWait(1, full);
    ASSERT_TRUE(QTest::qWaitFor([&] { return liftAnswer.has_value(); }, 5000));
    EXPECT_EQ(*liftAnswer, full) << "the caller hears of the first save that held its change";
    EXPECT_TRUE(writer->isUnsaved(networkID));

    const std::chrono::milliseconds waits[] = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s};
    for (const std::chrono::milliseconds wait : waits) {
        SCOPED_TRACE(wait.count());
        const int asked = saves.count();
        clock.advance(wait - 1ms);
        EXPECT_EQ(saves.count(), asked) << "not before its wait";
        clock.advance(1ms);
        ASSERT_EQ(saves.count(), asked + 1);
        EXPECT_EQ(saves.history(asked).blocks, (QMap<QString, BlockEntry>()))
            << "the newest record, without the lifted block";
        answerAndWait(asked, full);
        EXPECT_TRUE(writer->isUnsaved(networkID));
    }
    clock.advance(60s);
    const int last = saves.count() - 1;
    answerAndWait(last);
    EXPECT_FALSE(writer->isUnsaved(networkID));
    clock.advance(1h);
    EXPECT_EQ(saves.count(), last + 1) << "the tries end with the save that landed";
}

// Quitting tries what is unsaved at once, and again while the time lasts; what is still not
// written by then is said, with why.
TEST_F(HistoryWriterTest, QuitTriesAtOnceAndSaysWhatItCouldNotWrite) {
    const QString held = historyLockHeldReason();
    struct Case {
        const char* what;
        int failuresAtQuit;
        QList<HistoryWriter::Unsaved> unsaved;
    };
    const Case cases[] = {
        {"the second try at quit lands", 1, {}},
        {"every try fails", 100, {{networkID, held}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writer->hand(named(QStringLiteral("Anna")));
        answerAndWait(saves.count() - 1, held);
        const int before = saves.count();
        const std::chrono::milliseconds start = clock.monotonic();
        std::optional<QList<HistoryWriter::Unsaved>> result;
        QCoro::Task<> quitting = keep(writer->finish(10s), &result);
        ASSERT_EQ(saves.count(), before + 1) << "tried at once, not after the retry's wait";
        for (int failure = 0; failure < c.failuresAtQuit && !result; ++failure) {
            answerAndWait(saves.count() - 1, held);
            const int asked = saves.count();
            while (saves.count() == asked && !result) {
                clock.advance(100ms);
                QCoreApplication::processEvents();
            }
        }
        if (!result)
            answerAndWait(saves.count() - 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        EXPECT_EQ(*result, c.unsaved);
        EXPECT_LE(clock.monotonic() - start, 10s);
        if (!c.unsaved.isEmpty()) {
            EXPECT_EQ(clock.monotonic() - start, 10s);
            // The tries go on while the program lives.
            const int asked = saves.count();
            while (saves.count() == asked)
                clock.advance(100ms);
            answerAndWait(asked);
        }
        EXPECT_FALSE(writer->isUnsaved(networkID));
    }
}

// A network left with a change waiting for its file (a lift's removal, made once the router
// took it) is entered again at once. Its record is one line of descent: the load takes the
// waiting change, and a record loaded from the file apart from it (another origin) is laid over
// the change that waits unsaved, never put in its place.
TEST_F(HistoryWriterTest, ANetworkEnteredAgainGoesOnFromTheChangeThatWaits) {
    NetworkHistory stored = named(QStringLiteral("Anna"));
    stored.blocks = QMap<QString, BlockEntry>{{phone, BlockEntry{std::nullopt, clock.now()}}};
    ASSERT_TRUE(stored.save());
    const QString held = historyLockHeldReason();
    const auto lift = [](NetworkHistory& history) { history.blocks->remove(phone); };
    const auto hasBlock = [](const NetworkHistory& history) {
        return history.blocks.value_or(QMap<QString, BlockEntry>()).contains(phone);
    };

    // Loaded while the change waits for the file: the load has it.
    writer->amend(networkID, lift);
    std::optional<NetworkHistory> entered;
    QCoro::Task<> loading = keep(writer->load(networkID), &entered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entered.has_value(); }, 5000));
    EXPECT_FALSE(hasBlock(*entered));
    ASSERT_EQ(saves.count(), 1);
    EXPECT_FALSE(hasBlock(saves.history(0)));
    answerAndWait(0, held);

    // Loaded from the file apart from the writer: handed, it keeps the waiting lift.
    NetworkHistory apart = loadHistory(networkID);
    ASSERT_TRUE(hasBlock(apart));
    apart.devices[phone].customName = QStringLiteral("Anna's phone");
    writer->hand(apart);
    ASSERT_EQ(saves.count(), 2);
    EXPECT_FALSE(hasBlock(saves.history(1)));
    EXPECT_EQ(nameIn(saves.history(1)), QStringLiteral("Anna's phone"));
    answerAndWait(1);
    EXPECT_FALSE(writer->isUnsaved(networkID));
}

// Without saves of its own the writer writes at once: a change for a network it holds nothing of
// goes to that network's file, and the changes keep their order.
class HistoryWriterFilesTest : public test::TempHomeTest {};

TEST_F(HistoryWriterFilesTest, ChangesForANetworkLeftReachItsFile) {
    ManualClock clock;
    ASSERT_TRUE(named(QStringLiteral("Anna")).save());
    HistoryWriter writer(clock, {});
    writer.amend(networkID, [](NetworkHistory& history) {
        history.devices[phone].customName = QStringLiteral("Ben");
    });
    writer.amend(networkID, [](NetworkHistory& history) {
        history.devices[phone].customName = history.devices[phone].customName.value() + u'!';
    });
    EXPECT_EQ(test::runTask(writer.flush(networkID)), std::nullopt);
    EXPECT_EQ(nameIn(loadHistory(networkID)), QStringLiteral("Ben!"));
    EXPECT_FALSE(writer.isUnsaved(networkID));
}

// The writer's end, where the event loop no longer runs (a command-line mode ends once its work
// is done): another program holds the lock for 3 s; the save running then is waited for, and the
// newer record behind it written; nothing is left to tell.
TEST_F(HistoryWriterFilesTest, TheEndWaitsForTheRunningSaveAndWritesTheNewerOne) {
    ManualClock clock;
    ASSERT_TRUE(named(QStringLiteral("Anna")).save());
    test::HistoryLockHolder holder(networkID, 3000ms);
    ASSERT_TRUE(holder.isHolding());
    auto writer = std::make_unique<HistoryWriter>(clock, &saveHistoryInBackground);
    writer->hand(named(QStringLiteral("Ben")));
    writer->hand(named(QStringLiteral("Carl")));
    QElapsedTimer ending;
    ending.start();
    EXPECT_EQ(writer->endSaves(), QList<HistoryWriter::Unsaved>{});
    EXPECT_LT(ending.elapsed(), HistoryWriter::endWaitLimit.count());
    EXPECT_EQ(nameIn(loadHistory(networkID)), QStringLiteral("Carl"));
    std::cout << "[  MEASURED] the writer's end behind a 3 s lock: " << ending.elapsed()
              << " ms\n";
}

// Quitting's time ends while a save runs: what is told is how that save ends, not that it was
// running. finish() waits a while for it; past that, the writer's end waits for it and tells. No
// further try is made: the quit's time is used up.
TEST_F(HistoryWriterTest, ASaveRunningWhenTheQuitsTimeEndsIsToldOnlyWhenItFails) {
    const QString held = historyLockHeldReason();
    const QList<HistoryWriter::Unsaved> none;
    const QList<HistoryWriter::Unsaved> lost{{networkID, held}};
    struct Case {
        const char* what;
        bool answeredInTheQuit;  // else only while the writer's end waits
        std::optional<QString> answer;
        QList<HistoryWriter::Unsaved> toldByTheQuit;
        QList<HistoryWriter::Unsaved> toldAtTheEnd;
    };
    const Case cases[] = {
        {"it lands in the quit's grace", true, std::nullopt, none, none},
        {"it fails in the quit's grace", true, held, lost, none},
        {"it lands while the end waits", false, std::nullopt, none, none},
        {"it fails while the end waits", false, held, none, lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto ending = std::make_unique<HistoryWriter>(clock, saves.save());
        const int asked = saves.count();
        ending->hand(named(QStringLiteral("Anna")));
        ASSERT_EQ(saves.count(), asked + 1);
        std::optional<QList<HistoryWriter::Unsaved>> result;
        QCoro::Task<> quitting = keep(ending->finish(10s), &result);
        clock.advance(10s);
        if (c.answeredInTheQuit)
            saves.answer(asked, c.answer);
        const auto grace = HistoryWriter::runningSaveGrace + 5s;
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, int(grace.count())));
        EXPECT_EQ(*result, c.toldByTheQuit);
        // Answered while the end waits, from another thread: this one waits without its loop.
        std::thread answering([&] {
            if (c.answeredInTheQuit)
                return;
            std::this_thread::sleep_for(200ms);
            saves.answer(asked, c.answer);
        });
        EXPECT_EQ(ending->endSaves(), c.toldAtTheEnd);
        answering.join();
        EXPECT_EQ(saves.count(), asked + 1) << "no try after the quit's time";
    }
}

}  // namespace
}  // namespace velmora
