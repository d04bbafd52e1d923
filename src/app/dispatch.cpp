#include "app/dispatch.h"

#include "app/shell.h"
#include "app/singleinstance.h"
#include "app/terminationsignals.h"
#include "platform/clock.h"
#include "platform/linux/xdgautostartloginitem.h"
#include "platform/loginitem.h"

#include "diagnostics/commandline.h"
#include "monitor/monitorlog.h"
#include "monitor/networkmonitor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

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

QCoro::Task<> runModeThenQuit(DiagnosticCommand command,
                              std::shared_ptr<ModeInterruption> interruption) {
    try {
        co_await runDiagnosticCommand(std::move(command), interruption);
    } catch (const ModeInterrupted&) {
        // The mode stopped before it changed anything.
    }
    if (const std::optional<int> signal = interruption->signal())
        TerminationSignals::endBySignal(*signal);
    QCoreApplication::exit(0);
}

// A mode needs no display: it runs on a core application, so it also works in a terminal
// without one. A mode that changes the router is not ended by the first SIGINT, SIGTERM or
// SIGHUP while it holds its guard: it puts the router back first, and the process then ends by
// that signal. Outside the guard, and at a second signal, the process ends at once; so it does
// at any SIGQUIT (Ctrl-\ and its core dump) in such a mode, once it has said what the router
// may still hold.
int runDiagnosticMode(int argc, char** argv, DiagnosticCommand command) {
    QCoreApplication app(argc, argv);
    setApplicationNames();
    const auto interruption = std::make_shared<ModeInterruption>();
    std::optional<TerminationSignals> watch;
    if (changesRouter(command.mode)) {
        watch.emplace(nullptr, true);
        QObject::connect(&*watch, &TerminationSignals::terminationRequested, &app,
                         [interruption](int signal) {
                             if (!interruption->isGuarded() || interruption->isInterrupted())
                                 TerminationSignals::endBySignal(signal);
                             interruption->interrupt(signal);
                         });
    }
    QTimer::singleShot(0, &app, [command = std::move(command), interruption] {
        runModeThenQuit(command, interruption);
    });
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

// The one line the program says when it has no display for its windows; exit status 2.
[[noreturn]] void endWithoutDisplay() {
    QStringList options;
    for (const DiagnosticMode mode : diagnosticModes())
        options.append(optionName(mode));
    const QByteArray line =
        "velmora: no display to show the application on: it needs a graphical session "
        "(DISPLAY or WAYLAND_DISPLAY); without one, only the command-line modes run: " +
        options.join(QStringLiteral(", ")).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    std::_Exit(2);
}

// Qt's messages while the application connects to its display. When the connection fails Qt
// ends the process with a fatal message (and an abort); that turns into the one line above.
struct HeldMessage {
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};
QList<HeldMessage> heldMessages;

void holdOrEndWithoutDisplay(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
    if (type == QtFatalMsg)
        endWithoutDisplay();
    heldMessages.append({type, context.file, context.line, context.function, context.category,
                         message});
}

// The application over a connection to the display; without one the program ends with the line
// of endWithoutDisplay(), never with Qt's abort.
std::unique_ptr<QApplication> connectToDisplay(int& argc, char** argv) {
    // A platform the user chose may need no display (offscreen, vnc): Qt judges it alone.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        endWithoutDisplay();
    const QtMessageHandler previous = qInstallMessageHandler(holdOrEndWithoutDisplay);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    for (const HeldMessage& held : std::exchange(heldMessages, {})) {
        const QMessageLogContext context(held.file.constData(), held.line,
                                         held.function.constData(), held.category.constData());
        qt_message_output(held.type, context, held.text);
    }
    return app;
}

int runApplication(int argc, char** argv) {
    preferX11OnWayland();
    const std::unique_ptr<QApplication> app = connectToDisplay(argc, argv);
    setApplicationNames();
    QApplication::setQuitOnLastWindowClosed(false);
    const bool loginLaunch =
        QCoreApplication::arguments().contains(QLatin1String(loginLaunchArgument));

    // Lives until the very end: the lock it holds keeps later launches from running beside this
    // copy through the quit's last waits.
    SingleInstance instance;
    if (const std::optional<int> status =
            runOrHandOver(instance, loginLaunch ? SingleInstance::Wish::nothing
                                                : SingleInstance::Wish::showMainWindow))
        return *status;

    XdgAutostartLoginItem loginItem;
    CorvaneApp::Options options;
    options.loginLaunch = loginLaunch;
    return runShell(std::make_unique<NetworkMonitor>(), SystemClock::shared(), loginItem,
                    std::move(options), &instance);
}

}  // namespace

int dispatchCommandLine(int argc, char** argv) {
    // Where the user looks for what the program did with files: a history set aside, say.
    logHistoryNotices();
    if (auto command = chooseDiagnosticCommand(commandLineArguments(argc, argv)))
        return runDiagnosticMode(argc, argv, std::move(*command));
    return runApplication(argc, argv);
}

}  // namespace velmora
