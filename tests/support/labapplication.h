#pragma once

#include "model/networkhistory.h"
#include "support/lab.h"

#include <QProcess>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace velmora::test {

// The application itself, started as a user starts it (no option) on this computer of the lab,
// with a home of its own; killed when dropped while it still runs.
class LabApplication {
public:
    // Saves `history` through the library into the program's folder under `home`; the file's
    // path, empty when the save failed.
    static QString plantHistory(const QString& home, const NetworkHistory& history);
    // Whether the history file at `path` holds a block record for `mac`; none while it cannot be
    // read.
    static std::optional<bool> blockRecorded(const QString& path, const QString& mac);

    // The runtime folder the program gets under `home`, where its socket and lock live.
    static QString runtimeFolder(const QString& home);
    // The command that starts the program under `home` (after `wrapper`, say strace), as
    // Lab::start() takes it; empty when the runtime folder could not be made.
    static QStringList command(const QString& home, const QStringList& wrapper = {});

    LabApplication(Lab& lab, const QString& home);
    ~LabApplication();
    LabApplication(const LabApplication&) = delete;
    LabApplication& operator=(const LabApplication&) = delete;

    // Whether the program could be started.
    bool started() const { return m_process != nullptr; }
    bool running() const;
    QProcess& process() { return *m_process; }
    // All the program wrote so far.
    std::string diagnostics();
    // Ends it as at logout (SIGTERM) and waits for it; whether it ended.
    bool terminate();

private:
    std::unique_ptr<QProcess> m_process;
    std::string m_said;
};

}  // namespace velmora::test
