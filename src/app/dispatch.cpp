#include "app/dispatch.h"

#include "diagnostics/commandline.h"
#include "monitor/networkmonitor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

namespace velmora {

namespace {

void setApplicationNames() {
    // The settings file and every other per-user path derive from these.
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
}

QStringList commandLineArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

QCoro::Task<> runModeThenQuit(DiagnosticCommand command) {
    co_await runDiagnosticCommand(std::move(command));
    QCoreApplication::exit(0);
}

// A mode needs no display: it runs on a core application, so it also works in a terminal
// without one.
int runDiagnosticMode(int argc, char** argv, DiagnosticCommand command) {
    QCoreApplication app(argc, argv);
    setApplicationNames();
    QTimer::singleShot(0, &app, [command = std::move(command)] { runModeThenQuit(command); });
    app.exec();
    return 0;
}

int runApplication(int argc, char** argv) {
    QApplication app(argc, argv);
    setApplicationNames();
    QApplication::setQuitOnLastWindowClosed(false);
    NetworkMonitor monitor;
    // The menu-bar label starts the monitor when it is first shown, which is at launch.
    QTimer::singleShot(0, &monitor, &NetworkMonitor::start);
    return app.exec();
}

}  // namespace

int dispatchCommandLine(int argc, char** argv) {
    if (auto command = chooseDiagnosticCommand(commandLineArguments(argc, argv)))
        return runDiagnosticMode(argc, argv, std::move(*command));
    return runApplication(argc, argv);
}

}  // namespace velmora
