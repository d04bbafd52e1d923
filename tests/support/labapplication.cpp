/*
 * Runs the real application on a lab's "this computer" with a home folder of its own. command()
 * puts together the environment and the executable, the constructor starts them through the lab,
 * and the destructor kills what terminate() has not ended. The static helpers write and read
 * history files.
 */
#include "support/labapplication.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QtTest/QTest>

#include <signal.h>

namespace velmora::test {

// The variable is changed for the whole test process, so no other thread should depend on it
// meanwhile. The returned path is worked out before the guard restores the old value.
QString LabApplication::plantHistory(const QString& home, const NetworkHistory& history) {
    const QByteArray ownData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", ownData); });
    return history.save() ? historyFileURL(history.networkID) : QString();
}

// nullopt means the file could not be read or decoded; false means it was, and holds no block for
// `mac`.
std::optional<bool> LabApplication::blockRecorded(const QString& path, const QString& mac) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<NetworkHistory> history = decodeHistory(file.readAll());
    if (!history)
        return std::nullopt;
    return history->blocks && history->blocks->contains(mac);
}

QString LabApplication::runtimeFolder(const QString& home) {
    return home + QStringLiteral("/runtime");
}

QStringList LabApplication::command(const QString& home, const QStringList& wrapper) {
    // The application is one per user: a runtime folder of its own keeps it from handing over to
    // a copy another test started.
    const QString runtime = runtimeFolder(home);
    // Runtime folders must be open to their owner alone. On failure the empty list makes the
    // constructor start nothing.
    if (!QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return {};
    // env applies the settings, then runs `wrapper`, if any, with the executable as its last
    // argument.
    return labHomeEnvironment(home) +
           QStringList{QStringLiteral("XDG_RUNTIME_DIR=") + runtime,
                       QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                       // No DNS-SD daemon: the monitor's browsing must not reach the machine's own.
                       QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=") + home +
                           QStringLiteral("/no-bus"),
                       QStringLiteral("VELMORA_VENDOR_SOURCES=manuf=http://127.0.0.1:9/manuf")} +
           wrapper + QStringList{QStringLiteral(VELMORA_EXECUTABLE)};
}

LabApplication::LabApplication(Lab& lab, const QString& home) {
    const QStringList started = command(home);
    if (!started.isEmpty())
        m_process = lab.start(lab.thisComputer(), started);
}

LabApplication::~LabApplication() {
    if (running()) {
        m_process->kill();
        m_process->waitForFinished();
    }
}

bool LabApplication::running() const {
    return m_process && m_process->state() != QProcess::NotRunning;
}

std::string LabApplication::diagnostics() {
    if (!m_process)
        return "the program did not start";
    // Reading drains the channels, so m_said gathers the text and repeated calls return all of it.
    m_said += m_process->readAllStandardOutput().toStdString();
    m_said += m_process->readAllStandardError().toStdString();
    return m_said;
}

bool LabApplication::terminate() {
    // running() comes first: processId() is 0 for an ended process, and kill() with 0 would signal
    // the test's own process group.
    if (!running() || ::kill(pid_t(m_process->processId()), SIGTERM) != 0)
        return false;
    // qWaitFor() processes events, so servers in the test keep answering while the application
    // shuts down.
    return QTest::qWaitFor([&] { return !running(); }, 120000);
}

}  // namespace velmora::test
