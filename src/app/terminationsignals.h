#pragma once

#include <QObject>

class QSocketNotifier;

namespace velmora {

// SIGTERM (sent at logout), SIGINT and SIGHUP as a Qt signal on the main thread, so that they
// end the program the way "Quit" does. The handler only writes a byte into a pipe.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or a handler could not be set up; the signals then act as by default.
    bool isWatching() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void terminationRequested(int signal);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace velmora
