#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// Launches of the program racing for the running copy's place, each a process of its own that
// `start` makes (the program itself in the lab, or velmora_launch), and what became of them.
// Launches still running when the round goes are killed.
class LaunchRound {
public:
    using Start = std::function<std::unique_ptr<QProcess>()>;

    // How many rounds a racing test plays: 1 (as in CI), or as many as VELMORA_LAUNCH_ROUNDS
    // asks (10 by hand).
    static int rounds();
    // How many launches race in round `round` (from 0): 10 down to 6, and again.
    static int launchesIn(int round);
    // The process id the running copy wrote into the lock file; 0 when none is written.
    static qint64 holderOf(const QString& lockPath);

    explicit LaunchRound(Start start);
    ~LaunchRound();
    LaunchRound(const LaunchRound&) = delete;
    LaunchRound& operator=(const LaunchRound&) = delete;

    // Starts `count` launches one right after the other; false when one did not start.
    bool launch(int count);
    // Waits until at most `survivors` launches still run; false when more run after `limit`.
    bool settle(int survivors, std::chrono::milliseconds limit);
    // Waits until the launch's standard output holds `text`; false at `limit`.
    bool waitForOutput(QProcess* launch, const QByteArray& text, std::chrono::milliseconds limit);
    // The same for its standard error.
    bool waitForErrors(QProcess* launch, const QByteArray& text, std::chrono::milliseconds limit);
    QList<QProcess*> running() const;
    QByteArray output(QProcess* launch);
    QByteArray errors(QProcess* launch);
    // The process id of a launch, also once it ended.
    qint64 idOf(QProcess* launch);

    // What the launches that ended came to: handed over (status 0), or refused (status 1 and a
    // "velmora: " line on standard error that says why). Anything else is a fault.
    struct Outcomes {
        int handedOver = 0;
        int refused = 0;
        QStringList faults;
    };
    Outcomes outcomes();
    // Every launch with its status and what it said, for a failure's message.
    std::string report();

private:
    struct Launch {
        std::unique_ptr<QProcess> process;
        qint64 id = 0;  // the process id, which QProcess forgets at the end
        QByteArray output;
        QByteArray errors;
    };
    Launch* find(QProcess* process);
    void readAll();

    Start m_start;
    std::vector<Launch> m_launches;
};

// A late launch, whose rename of its socket onto the path is held 4 s (strace's fault
// injection), and one launch beside it, which comes once the late one holds the lock or at the
// same instant.
class LateLaunchRace {
public:
    LateLaunchRace(LaunchRound::Start lateStart, LaunchRound::Start besideStart);

    // Starts the late launch, waits for it to hold the lock at `lockPath` when `lateFirst`, then
    // starts the one beside it and waits until at most one of the two runs. False when a launch
    // did not start or a wait took over `limit`; report() tells what the launches did.
    bool play(bool lateFirst, const QString& lockPath, std::chrono::milliseconds limit);
    // The round of the launch that runs on, and the other one.
    LaunchRound& copy() { return late.running().isEmpty() ? beside : late; }
    LaunchRound& other() { return &copy() == &late ? beside : late; }
    std::string report() { return late.report() + beside.report(); }

    LaunchRound late;
    LaunchRound beside;
};

// What goes before a launch's command to hold its socket's rename 4 s: strace at `strace`,
// writing its record of the rename to `tracePath`. LeakSanitizer cannot work under ptrace (the
// traced program would end by its abort), so it is switched off for that launch.
QStringList renameHeldBackBy(const QString& strace, const QString& tracePath);

// The lock file that goes with the program's socket at `socketPath`.
QString launchLockPath(const QString& socketPath);

// What the copy listening at `socketPath` answers to a launch that wishes nothing, within
// `limit`: 'a' (taken), 'q' (it quits); 0 for no answer (none listens, or its event loop does
// not run).
char answerOfTheCopy(const QString& socketPath, std::chrono::milliseconds limit);

// Checks a round that settled to one launch still running: that launch is the running copy
// (it holds the lock, itself or through the process it runs under); every launch that ended
// handed its wish over or said why; a new launch made by `start` hands its wish over through the
// socket, which is still there. Then the copy quits on SIGTERM and ends with status 0. Returns
// how many launches handed over, the new one included.
int expectOneCopyTakingLaterLaunches(LaunchRound& round, const QString& socketPath,
                                     const LaunchRound::Start& start);

}  // namespace velmora::test
