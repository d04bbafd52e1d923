#pragma once

#include "blockschedule.h"
#include "blockworld.h"

#include "monitor/networkmonitor.h"
#include "support/fakemonitorservices.h"
#include "support/historyprograms.h"
#include "support/manualclock.h"
#include "support/scriptedrouter.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmora::test {

// One schedule played against a monitor on a manual clock, with the history file on disk in the
// test's home and `other` writing into it as well: the steps, then the world made whole and the
// clock run past every end and every back-off, then the checks.
class ScheduleRun {
public:
    ScheduleRun(RouterKind kind, HistoryBlockWriter& other);
    ~ScheduleRun();
    ScheduleRun(const ScheduleRun&) = delete;
    ScheduleRun& operator=(const ScheduleRun&) = delete;

    // The breaches of the end state and of the sign-in rate; none when the schedule ended well.
    QStringList play(const QList<ScheduleStep>& steps);
    // Tells each step as it ends: the router's calls it caused and the records on file after it.
    std::function<void(const QString&)> trace;

private:
    void startMonitor();
    // The second program keeping the same history, on the same router: a monitor of its own,
    // whose router calls are kept apart.
    void startSecondProgram();
    // Begins what the second program does alongside `step`; it runs on while the step runs.
    std::optional<QCoro::Task<>> beginAlongside(const ScheduleStep& step);
    void perform(const ScheduleStep& step);
    void tell(const QString& what);
    // Runs the monitor's task that `begin` starts on the world as it stands, and notes the
    // sign-ins it made.
    // Whose conversations with the router a task holds, for the count of expiry sign-ins.
    enum class Caller {
        user,    // the user's own steps: none is the expiry's
        expiry,  // the block timer: all are the expiry's
        scan,    // a scan: its poll, then the expiry's lifts
    };
    template <typename Begin>
    void runMonitor(Begin begin, Caller caller);
    void noteSignIns(Caller caller);
    // `length` of the block timer every 30 s, with a scan every `scanEvery`.
    void passTime(std::chrono::seconds length, std::chrono::seconds scanEvery);
    void userSavesSignIn();
    // The blocks in the history file, as another program would read them.
    QMap<QString, BlockEntry> records() const;
    std::optional<BlockEntry> record(const QString& mac) const;
    std::optional<QDateTime> endOf(int minutes) const;

    // The history saves of both programs, and how they are answered.
    class SaveAnswers {
    public:
        auto saver() {
            return [this](const NetworkHistory& history) { return save(history); };
        }
        // Ends `program` once the answers it waits for came, as the real writer thread's would.
        void endProgram(std::unique_ptr<NetworkMonitor>& program);

    private:
        QFuture<std::optional<QString>> save(const NetworkHistory& history);

        int m_inFlight = 0;
        bool m_atOnce = false;
    };

    SaveAnswers m_saves;
    ManualClock m_clock;
    std::shared_ptr<ScriptedRouter> m_router = std::make_shared<ScriptedRouter>();
    BlockWorld m_world;
    HistoryBlockWriter& m_other;
    MemorySignInStore m_signIns;
    FakeScanSources* m_sources = nullptr;
    std::unique_ptr<NetworkMonitor> m_monitor;
    FakeScanSources* m_secondSources = nullptr;
    QStringList m_secondCalls;
    qsizetype m_secondCallsTold = 0;
    std::unique_ptr<NetworkMonitor> m_second;
    int m_passwordChanges = 0;
    qsizetype m_callsSeen = 0;
    qsizetype m_callsTold = 0;
    QList<QDateTime> m_expirySignIns;
    QList<QDateTime> m_restarts;
};

}  // namespace velmora::test
