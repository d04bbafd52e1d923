#include "app/dispatch.h"

#include "app/shell.h"
#include "app/singleinstance.h"
#include "platform/clock.h"
#include "platform/linux/xdgautostartloginitem.h"
#include "platform/loginitem.h"

#include "diagnostics/commandline.h"
#include "monitor/networkmonitor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <memory>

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

// A Wayland compositor lets no window place itself, and the tray's window must sit by its icon:
// unless the user chose a platform, the program runs through XWayland where it can.
void preferX11OnWayland() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

int runApplication(int argc, char** argv) {
    preferX11OnWayland();
    QApplication app(argc, argv);
    setApplicationNames();
    QApplication::setQuitOnLastWindowClosed(false);
    const bool loginLaunch =
        QCoreApplication::arguments().contains(QLatin1String(loginLaunchArgument));

    SingleInstance instance;
    if (instance.handOverOrListen(loginLaunch ? SingleInstance::Wish::nothing
                                              : SingleInstance::Wish::showMainWindow))
        return 0;

    XdgAutostartLoginItem loginItem;
    CorvaneApp::Options options;
    options.loginLaunch = loginLaunch;
    return runShell(std::make_unique<NetworkMonitor>(), SystemClock::shared(), loginItem,
                    std::move(options), &instance);
}

}  // namespace

int dispatchCommandLine(int argc, char** argv) {
    if (auto command = chooseDiagnosticCommand(commandLineArguments(argc, argv)))
        return runDiagnosticMode(argc, argv, std::move(*command));
    return runApplication(argc, argv);
}

}  // namespace velmora
