#pragma once

#include <QObject>

class QSocketNotifier;

namespace velmora {

// SIGTERM (sent at logout), SIGINT and SIGHUP as a Qt signal on the main thread, so that they
// end the program the way "Quit" does. The handler only writes a byte into a pipe. SIGQUIT is
// left alone: Ctrl-\ still ends the program at once, with its core dump.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // With `secondEndsAtOnce`, a second SIGINT or SIGTERM ends the process by its default action
    // right in the handler, whatever the main thread is doing: the user's way out of a slow way
    // back. So does SIGQUIT, first or not. What the mode leaves on the router (leftonrouter) is
    // written on stderr first. A SIGHUP after the first signal is not a second request: closing
    // a terminal sends several.
    explicit TerminationSignals(QObject* parent = nullptr, bool secondEndsAtOnce = false);
    ~TerminationSignals() override;

    // False when the pipe or a handler could not be set up; the signals then act as by default.
    bool isWatching() const { return m_notifier != nullptr; }

    // Ends the process by `signal`'s default action, as if it had never been caught, so that the
    // parent sees the process killed by it (a shell then stops its script at a Ctrl-C, say). The
    // standard streams are flushed first, and history saves already running are let land (up to
    // HistoryWriter::endWaitLimit). Should the signal not end it, the exit status is
    // 128 + signal.
    [[noreturn]] static void endBySignal(int signal);

Q_SIGNALS:
    void terminationRequested(int signal);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace velmora
