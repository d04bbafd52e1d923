#include "app/corvaneapp.h"
#include "app/shell.h"
#include "app/singleinstance.h"
#include "app/terminationsignals.h"
#include "diagnostics/leftonrouter.h"
#include "ui/viewstest.h"

#include "platform/linux/xdgautostartloginitem.h"
#include "ui/contentview.h"
#include "ui/menubarview.h"
#include "platform/clock.h"
#include "support/historyprograms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>

#include <gtest/gtest.h>

#include <csignal>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// The application shell over the fixture's monitor; its exit and tray host are the test's.
class ShellTest : public ViewsTest {
protected:
    void TearDown() override {
        monitor.reset();
        clock.advance(24h);  // lets the timer loops of the started monitor end
        ViewsTest::TearDown();
    }

    std::unique_ptr<CorvaneApp> makeShell(bool loginLaunch, bool tray) {
        CorvaneApp::Options options;
        options.loginLaunch = loginLaunch;
        options.trayAvailable = [tray] { return tray; };
        options.exitApplication = [this] { ++exits; };
        return std::make_unique<CorvaneApp>(*monitor, clock, loginItem, options);
    }

    // A tray host (trayer) on the test's X server: a panel along `edge`, which goes with this.
    class TrayHost {
    public:
        explicit TrayHost(const QString& edge) {
            m_process.start(QStringLiteral("trayer"),
                            {QStringLiteral("--edge"), edge, QStringLiteral("--align"),
                             QStringLiteral("right"), QStringLiteral("--widthtype"),
                             QStringLiteral("request"), QStringLiteral("--height"),
                             QStringLiteral("24"), QStringLiteral("--SetDockType"),
                             QStringLiteral("true")});
            m_started = m_process.waitForStarted();
        }
        ~TrayHost() {
            m_process.terminate();
            m_process.waitForFinished();
        }
        // False when trayer is not installed.
        bool started() const { return m_started; }
        bool waitUntilAvailable() {
            return QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000);
        }

    private:
        QProcess m_process;
        bool m_started = false;
    };

    // A click of the first button at `point` on the test's X server; false without xdotool.
    static bool clickAt(const QPoint& point) {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(point.x()),
                       QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
        return xdotool.waitForFinished() && xdotool.exitCode() == 0;
    }

    // True when the tray's window stands against `icon`: its bottom on the icon's top for an
    // icon low on the screen, else its top on the icon's bottom, within `slack` pixels (a real
    // tray host may draw its icon a pixel off); and whole on the screen, footer included.
    static bool againstIcon(const MenuBarView& popup, const QRect& icon, bool low, int slack) {
        const QRect shown = popup.frameGeometry();
        const int gap = low ? icon.top() - (shown.bottom() + 1) : shown.top() - (icon.bottom() + 1);
        const QRect footer(popup.quitButton()->mapToGlobal(QPoint()), popup.quitButton()->size());
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        return std::abs(gap) <= slack && available.contains(shown) && shown.contains(footer) &&
               popup.height() == popup.sizeHint().height();
    }

    // Opens the tray's window against `icon` with 2 devices online, then goes to 30 and back
    // twice, checking the window's place after each change.
    void expectKeepsToIcon(const QRect& icon, bool low) {
        auto shell = makeShell(true, true);
        shell->start();
        const MenuBarView& popup = *shell->popup();
        setOnlineCount(2);
        shell->showMenuBarPopup(icon, QPoint());
        for (const int online : {2, 30, 2, 30, 2}) {
            SCOPED_TRACE(online);
            setOnlineCount(online);
            ASSERT_TRUE(popup.isVisible());
            EXPECT_EQ(popup.rowMACs().size(), online);
            EXPECT_TRUE(QTest::qWaitFor([&] { return againstIcon(popup, icon, low, 0); }, 5000))
                << geometryOf(popup) << " icon at " << icon.y();
            // Still so once the window system has answered every change.
            QCoreApplication::processEvents();
            EXPECT_TRUE(againstIcon(popup, icon, low, 0)) << geometryOf(popup);
        }
        shell->toggleMenuBarPopup();
        EXPECT_FALSE(popup.isVisible());
        // On X the application turns inactive once the closed window's focus is gone; a window
        // opened before that, by a later test in this process, would be closed with it.
        if (hasDisplay()) {
            EXPECT_TRUE(QTest::qWaitFor(
                [] { return QGuiApplication::applicationState() != Qt::ApplicationActive; },
                5000));
        }
    }

    static std::string geometryOf(const MenuBarView& popup) {
        const QRect shown = popup.frameGeometry();
        return QStringLiteral("%1,%2 %3x%4 (hint %5)")
            .arg(shown.x())
            .arg(shown.y())
            .arg(shown.width())
            .arg(shown.height())
            .arg(popup.sizeHint().height())
            .toStdString();
    }

    int exits = 0;
    XdgAutostartLoginItem loginItem{QStringLiteral("/usr/bin/velmora")};
};

TEST_F(ShellTest, ALoginLaunchOpensNoWindowUnlessThereIsNoTray) {
    struct Case {
        bool loginLaunch;
        bool tray;
        bool mainWindow;
    } cases[] = {{false, true, true}, {true, true, false}, {true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "login " << c.loginLaunch << " tray " << c.tray);
        auto shell = makeShell(c.loginLaunch, c.tray);
        shell->start();
        EXPECT_EQ(shell->mainWindow()->isVisible(), c.mainWindow);
        EXPECT_EQ(shell->tray()->toolTip(), QStringLiteral("%1 online").arg(monitor->onlineCount()));
    }
}

// Ignores every close event, as a window with unsaved work might.
class CloseRefuser : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Close)
            return false;
        event->ignore();
        return true;
    }
};

TEST_F(ShellTest, QuitHidesEverythingAndEndsPastAWindowIgnoringItsClose) {
    auto shell = makeShell(false, true);
    shell->start();
    CloseRefuser refuser;
    shell->mainWindow()->installEventFilter(&refuser);
    shell->openSettings();
    SettingsView* settings = shell->settingsWindow();
    shell->openSettings();
    EXPECT_EQ(shell->settingsWindow(), settings);  // one at a time
    Q_EMIT shell->tray()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(shell->popup()->isVisible());

    shell->quit();
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(shell->mainWindow()->isVisible());
    EXPECT_FALSE(shell->settingsWindow()->isVisible());
    EXPECT_FALSE(shell->popup()->isVisible());
    EXPECT_FALSE(shell->tray()->isVisible());
}

TEST_F(ShellTest, ClosingTheLastWindowQuitsOnlyWithoutATray) {
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray);
        exits = 0;
        auto shell = makeShell(false, tray);
        shell->start();
        shell->mainWindow()->close();
        QCoreApplication::processEvents();
        EXPECT_EQ(exits, tray ? 0 : 1);
    }
}

TEST_F(ShellTest, OpenVelmoraShowsTheMainWindowAndClosesThePopup) {
    auto shell = makeShell(true, true);
    shell->start();
    shell->toggleMenuBarPopup();
    ASSERT_TRUE(shell->popup()->isVisible());
    shell->popup()->openButton()->click();
    EXPECT_FALSE(shell->popup()->isVisible());
    EXPECT_TRUE(shell->mainWindow()->isVisible());
}

// A real tray host (trayer) on the test's X server: a click on the icon opens the popup beside
// it, a second click closes it.
TEST_F(ShellTest, AClickOnTheTrayIconTogglesThePopupBesideIt) {
    if (!hasDisplay())
        GTEST_SKIP() << "Xvfb is not installed";
    TrayHost trayer(QStringLiteral("top"));
    if (!trayer.started())
        GTEST_SKIP() << "trayer is not installed";
    ASSERT_TRUE(trayer.waitUntilAvailable());
    auto shell = makeShell(false, true);
    shell->start();
    // The icon window is embedded first and moved into the panel after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->tray()->geometry().x() > 0; }, 20000))
        << shell->tray()->geometry().x();
    const QRect icon = shell->tray()->geometry();

    if (!clickAt(icon.center()))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->popup()->isVisible(); }, 10000));
    const QRect popup = shell->popup()->frameGeometry();
    EXPECT_LE(std::abs(popup.top() - icon.bottom()), 2) << popup.top() << " " << icon.bottom();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(popup));
    QTest::qWait(0);
    EXPECT_TRUE(shell->popup()->grab().save(screenshotPath(QStringLiteral("tray-popup"))));

    EXPECT_TRUE(clickAt(icon.center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shell->popup()->isVisible(); }, 10000));
}

// The tray's window keeps to its icon while devices come and go with it open: against a low
// icon its bottom stays on the icon and it grows upward, against a high one its top stays; it
// never leaves the screen, and its footer stays in view. Each test opens the window once: a
// window reopened at once may lose the focus its predecessor gave up, and the application that
// then turns inactive closes it.
TEST_F(ShellTest, AgainstALowIconThePopupGrowsUpward) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    expectKeepsToIcon(QRect(available.bottomRight() - QPoint(80, 23), QSize(24, 24)), true);
}

TEST_F(ShellTest, AgainstAHighIconThePopupGrowsDownward) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    expectKeepsToIcon(QRect(available.topRight() - QPoint(80, 0), QSize(24, 24)), false);
}

// The same with a real tray host on a panel at the bottom of the screen, opened by a click on its
// icon. Screenshots of the whole screen show a person the window at each step.
TEST_F(ShellTest, OnABottomPanelThePopupGrowsUpwardFromTheIcon) {
    if (!hasDisplay())
        GTEST_SKIP() << "Xvfb is not installed";
    TrayHost trayer(QStringLiteral("bottom"));
    if (!trayer.started())
        GTEST_SKIP() << "trayer is not installed";
    ASSERT_TRUE(trayer.waitUntilAvailable());
    setOnlineCount(2);
    auto shell = makeShell(true, true);
    shell->start();
    QScreen* screen = QGuiApplication::primaryScreen();
    const auto inPanel = [&] {
        const QRect placed = shell->tray()->geometry();
        return placed.x() > 0 && placed.top() > screen->geometry().center().y();
    };
    ASSERT_TRUE(QTest::qWaitFor(inPanel, 20000)) << shell->tray()->geometry().y();
    const QRect icon = shell->tray()->geometry();

    if (!clickAt(icon.center()))
        GTEST_SKIP() << "xdotool is not installed";
    const MenuBarView& popup = *shell->popup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup.isVisible(); }, 10000));
    for (const int online : {2, 30, 4, 30, 2}) {
        SCOPED_TRACE(online);
        setOnlineCount(online);
        EXPECT_TRUE(QTest::qWaitFor([&] { return againstIcon(popup, icon, true, 2); }, 5000))
            << geometryOf(popup) << " icon at " << icon.y();
        // What the screen shows once the window has painted its rows: the grab follows the
        // painting on the same connection to the X server.
        QCoreApplication::processEvents();
        EXPECT_TRUE(screen->grabWindow(0).save(
            screenshotPath(QStringLiteral("tray-popup-bottom-panel-%1-online").arg(online))));
        EXPECT_TRUE(againstIcon(popup, icon, true, 2)) << geometryOf(popup);
    }
}

// The icon as a real tray host shows it, on a light and on a dark panel.
TEST_F(ShellTest, TheTrayIconIsSeenOnALightAndOnADarkPanel) {
    if (!hasDisplay())
        GTEST_SKIP() << "Xvfb is not installed";
    for (const QColor panel : {QColor(0xf6, 0xf5, 0xf4), QColor(0x24, 0x24, 0x24)}) {
        SCOPED_TRACE(panel.name().toStdString());
        QProcess trayer;
        trayer.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--height"),
                      QStringLiteral("32"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                      QStringLiteral("--transparent"), QStringLiteral("true"),
                      QStringLiteral("--alpha"), QStringLiteral("0"), QStringLiteral("--tint"),
                      QStringLiteral("0x") + panel.name().mid(1)});
        if (!trayer.waitForStarted())
            GTEST_SKIP() << "trayer is not installed";
        auto stopTrayer = qScopeGuard([&] {
            trayer.terminate();
            trayer.waitForFinished();
        });
        ASSERT_TRUE(
            QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000));
        auto shell = makeShell(true, true);
        shell->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell->tray()->geometry().x() > 0; }, 20000));

        // What the screen shows where the icon is, once the panel has painted it.
        QImage shown;
        const auto iconShown = [&] {
            const QRect icon = shell->tray()->geometry();
            shown = QGuiApplication::primaryScreen()
                        ->grabWindow(0, icon.x(), icon.y(), icon.width(), icon.height())
                        .toImage();
            return !shown.isNull() && trayMarkShareSeen(shown, panel) > 0;
        };
        EXPECT_TRUE(QTest::qWaitFor(iconShown, 10000));
        EXPECT_TRUE(shown.scaled(shown.size() * 4).save(
            screenshotPath(QStringLiteral("tray-on-panel-") + panel.name().mid(1))));
        EXPECT_GE(trayMarkShareSeen(shown, panel), 0.08);
        shell.reset();
    }
}

// What a launch came to, and why when it cannot run.
struct LaunchResult {
    SingleInstance::Launch launch = SingleInstance::Launch::cannotRun;
    QString problem;
};

// A later launch, in a thread of its own: it waits for the running copy's answer, which comes
// from this thread's event loop.
QFuture<LaunchResult> startLaunchBeside(const QString& path, SingleInstance::Wish wish,
                                        SingleInstance::Patience patience = {}) {
    return QtConcurrent::run([path, wish, patience] {
        SingleInstance later(path, patience);
        const SingleInstance::Launch launch = later.handOverOrRun(wish);
        return LaunchResult{launch, later.problem()};
    });
}

LaunchResult awaitLaunch(QFuture<LaunchResult>& launch) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return launch.isFinished(); }, 90000));
    return launch.result();
}

SingleInstance::Launch launchBeside(const QString& path, SingleInstance::Wish wish) {
    QFuture<LaunchResult> launch = startLaunchBeside(path, wish);
    return awaitLaunch(launch).launch;
}

// A socket file as a copy killed by SIGKILL leaves it: bound, never removed.
bool leaveStaleSocket(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(encoded.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        socket >= 0 &&
        ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (socket >= 0)
        ::close(socket);
    return bound;
}

bool leavePlainFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

QString processOfThisTest() {
    return QStringLiteral("(process %1)").arg(QCoreApplication::applicationPid());
}

// Whatever a copy that ended left at the socket's path, the launch that takes the lock runs and
// takes the wishes of later launches; at its end it removes its socket, and the lock file stays.
TEST(SingleInstanceTest, TheLockHolderRunsWhateverWasLeftAtThePathAndTakesLaterWishes) {
    const struct {
        const char* name;
        std::function<bool(const QString&)> leave;
    } leftovers[] = {
        {"nothing", [](const QString&) { return true; }},
        {"a stale socket", &leaveStaleSocket},
        {"a plain file", &leavePlainFile},
    };
    for (const auto& leftover : leftovers) {
        SCOPED_TRACE(leftover.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("velmora.socket"));
        ASSERT_TRUE(leftover.leave(path));
        {
            SingleInstance running(path);
            ASSERT_EQ(running.handOverOrRun(SingleInstance::Wish::showMainWindow),
                      SingleInstance::Launch::running);
            EXPECT_TRUE(running.problem().isEmpty()) << running.problem().toStdString();
            QSignalSpy wishes(&running, &SingleInstance::wishReceived);
            for (const auto wish :
                 {SingleInstance::Wish::showMainWindow, SingleInstance::Wish::nothing}) {
                EXPECT_EQ(launchBeside(path, wish), SingleInstance::Launch::handedOver);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !wishes.isEmpty(); }, 10000));
                EXPECT_EQ(wishes.takeFirst().value(0).value<SingleInstance::Wish>(), wish);
            }
        }
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_TRUE(QFileInfo::exists(SingleInstance::lockPathFor(path)));
    }
}

// A folder at the socket's path: the copy runs all the same and says why later launches cannot
// reach it; they end saying why, and never run beside it.
TEST(SingleInstanceTest, ACopyThatCannotListenRunsAndLaterLaunchesEndSayingWhy) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("velmora.socket"));
    ASSERT_TRUE(QDir().mkdir(path));
    SingleInstance running(path);
    ASSERT_EQ(running.handOverOrRun(SingleInstance::Wish::showMainWindow),
              SingleInstance::Launch::runningUnreachable);
    EXPECT_TRUE(running.problem().contains(path)) << running.problem().toStdString();
    EXPECT_TRUE(running.problem().contains(QStringLiteral("folder")))
        << running.problem().toStdString();
    QFuture<LaunchResult> later = startLaunchBeside(path, SingleInstance::Wish::showMainWindow);
    const LaunchResult result = awaitLaunch(later);
    EXPECT_EQ(result.launch, SingleInstance::Launch::cannotRun);
    for (const QString& part : {processOfThisTest(), path, QStringLiteral("folder")})
        EXPECT_TRUE(result.problem.contains(part)) << result.problem.toStdString();
}

// A launch while the running copy quits is told so, waits for the copy to end, and then runs.
TEST(SingleInstanceTest, ALaunchDuringTheQuitWaitsForTheCopyToEndAndThenRuns) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("velmora.socket"));
    std::optional<SingleInstance> quitting(std::in_place, path);
    ASSERT_EQ(quitting->handOverOrRun(SingleInstance::Wish::nothing),
              SingleInstance::Launch::running);
    quitting->beginQuit();
    QSignalSpy told(&*quitting, &SingleInstance::quitToldToALaunch);
    QSignalSpy wishes(&*quitting, &SingleInstance::wishReceived);
    QFuture<LaunchResult> launch = startLaunchBeside(path, SingleInstance::Wish::showMainWindow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, 30000));
    // It can end only once the lock is free.
    EXPECT_FALSE(launch.isFinished());
    EXPECT_TRUE(wishes.isEmpty());
    quitting.reset();
    EXPECT_EQ(awaitLaunch(launch).launch, SingleInstance::Launch::running);
}

// A running copy that never answers (its event loop does not run), or that quits and never
// ends: the launch gives up after its patience, saying which process it waited for.
TEST(SingleInstanceTest, ALaunchEndsSayingWhyWhenTheRunningCopyNeverAnswersOrNeverEnds) {
    const struct {
        const char* name;
        bool quits;
        QString says;
    } copies[] = {{"silent", false, QStringLiteral("doesn't answer")},
                  {"quitting", true, QStringLiteral("is quitting and did not end")}};
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("velmora.socket"));
        SingleInstance running(path);
        ASSERT_EQ(running.handOverOrRun(SingleInstance::Wish::nothing),
                  SingleInstance::Launch::running);
        SingleInstance::Patience patience;
        patience.answer = 1500ms;
        patience.quit = 1500ms;
        QFuture<LaunchResult> launch =
            startLaunchBeside(path, SingleInstance::Wish::showMainWindow, patience);
        LaunchResult result;
        if (copy.quits) {
            running.beginQuit();
            result = awaitLaunch(launch);
        } else {
            launch.waitForFinished();  // this thread's event loop, the copy's, does not run
            result = launch.result();
        }
        EXPECT_EQ(result.launch, SingleInstance::Launch::cannotRun);
        for (const QString& part : {processOfThisTest(), copy.says})
            EXPECT_TRUE(result.problem.contains(part)) << result.problem.toStdString();
    }
}

TEST_F(ShellTest, AHandedOverLaunchShowsTheMainWindowAndALoginLaunchDoesNothing) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("velmora.socket"));
    SingleInstance running(path);
    ASSERT_EQ(running.handOverOrRun(SingleInstance::Wish::nothing),
              SingleInstance::Launch::running);
    auto shell = makeShell(true, true);
    shell->followLaterLaunches(running);
    shell->start();
    const struct {
        SingleInstance::Wish wish;
        bool mainWindow;
    } launches[] = {{SingleInstance::Wish::nothing, false},
                    {SingleInstance::Wish::showMainWindow, true}};
    for (const auto& launch : launches) {
        QSignalSpy wishes(&running, &SingleInstance::wishReceived);
        EXPECT_EQ(launchBeside(path, launch.wish), SingleInstance::Launch::handedOver);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !wishes.isEmpty(); }, 10000));
        EXPECT_EQ(shell->mainWindow()->isVisible(), launch.mainWindow);
    }
}

TEST(TerminationSignalsTest, EachSignalArrivesOnTheEventLoop) {
    TerminationSignals signals;
    ASSERT_TRUE(signals.isWatching());
    QSignalSpy received(&signals, &TerminationSignals::terminationRequested);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(::raise(signal), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 10000));
        EXPECT_EQ(received.takeFirst().value(0).toInt(), signal);
    }
}

// A mode's watch in a process of its own, as a closed terminal and then Ctrl-C reach it: the
// hang-ups after the first are one event and change nothing; a SIGINT after them ends the
// process at once by that signal, once it said on stderr what the router may still hold.
TEST(TerminationSignalsTest, RepeatedHangUpsAreOneEventAndCtrlCThenEndsAtOnce) {
    if (qEnvironmentVariableIsSet("VELMORA_SIGNALS_CHILD"))
        GTEST_SKIP() << "the parent of a child run";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_SIGNALS_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TerminationSignalsTest.ChildHangsUpThenGetsCtrlC")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_TRUE(output.contains(QStringLiteral("hung up 3 times"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("velmora: ended before the router was put back; "
                                               "it may still hold the test's rule")))
        << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), SIGINT);
    // The child ran no destructor, yet the X server it started ends with it: its lock file goes.
    const qsizetype shown = output.indexOf(QStringLiteral("display :"));
    const QString number =
        shown < 0 ? QString() : output.mid(shown + 9).section(u'\n', 0, 0).trimmed();
    // A child that could not start a server of its own shows this process's.
    if (!number.isEmpty() && u':' + number != qEnvironmentVariable("DISPLAY")) {
        const QString serverLock = QStringLiteral("/tmp/.X%1-lock").arg(number);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(serverLock); }, 30000))
            << serverLock.toStdString();
    }
}

TEST(TerminationSignalsTest, ChildHangsUpThenGetsCtrlC) {
    if (!qEnvironmentVariableIsSet("VELMORA_SIGNALS_CHILD"))
        GTEST_SKIP() << "run by RepeatedHangUpsAreOneEventAndCtrlCThenEndsAtOnce";
    TerminationSignals watch(nullptr, true);
    ASSERT_TRUE(watch.isWatching());
    QSignalSpy received(&watch, &TerminationSignals::terminationRequested);
    leftonrouter::note(QStringLiteral("the test's rule"));
    // raise() runs the handler before it returns: a handler that ended the process would have.
    for (int n = 0; n < 3; ++n)
        ASSERT_EQ(::raise(SIGHUP), 0);
    std::printf("hung up 3 times\n");
    if (const QByteArray display = qgetenv("DISPLAY"); !display.isEmpty())
        std::printf("display %s\n", display.constData());
    std::fflush(stdout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 10000));
    EXPECT_EQ(received.size(), 1);
    ::raise(SIGINT);
    ADD_FAILURE() << "still running after Ctrl-C";
}

// Ctrl-\ is caught only by a mode's watch, which must first say what the router may still hold;
// the application's watch leaves it as it was, and a mode's watch gives it its default back.
TEST(TerminationSignalsTest, CtrlBackslashIsCaughtOnlyByAModesWatch) {
    const auto quitHandler = [] {
        struct sigaction action {};
        ::sigaction(SIGQUIT, nullptr, &action);
        return action.sa_handler;
    };
    const auto before = quitHandler();
    {
        TerminationSignals application;
        ASSERT_TRUE(application.isWatching());
        EXPECT_EQ(quitHandler(), before);
    }
    {
        TerminationSignals mode(nullptr, true);
        ASSERT_TRUE(mode.isWatching());
        EXPECT_NE(quitHandler(), SIG_DFL);
        EXPECT_NE(quitHandler(), SIG_IGN);
    }
    EXPECT_EQ(quitHandler(), SIG_DFL);
}

// Ctrl-\ under a mode's watch, in a process of its own: alone, or while the way back a Ctrl-C
// began is under way, it ends the process at once by SIGQUIT, once it has said on stderr what the
// router may still hold. The child dumps no core (the limit is 0): the signal that ended it tells.
TEST(TerminationSignalsTest, CtrlBackslashEndsAModeAtOnceAfterItsNote) {
    if (qEnvironmentVariableIsSet("VELMORA_SIGNALS_CHILD"))
        GTEST_SKIP() << "the parent of a child run";
    const struct {
        const char* name;
        QString signalsBefore;  // as the child reads VELMORA_SIGNALS_BEFORE
    } rows[] = {{"alone", QString()}, {"after a Ctrl-C", QStringLiteral("INT")}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORA_SIGNALS_CHILD"), QStringLiteral("1"));
        environment.insert(QStringLiteral("VELMORA_SIGNALS_BEFORE"), row.signalsBefore);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setChildProcessModifier([] {
            const struct rlimit noCore { 0, 0 };
            ::setrlimit(RLIMIT_CORE, &noCore);
        });
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=TerminationSignalsTest.ChildGetsCtrlBackslash")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_TRUE(
            output.contains(QStringLiteral("velmora: ended before the router was put "
                                           "back; it may still hold the test's rule.\n")))
            << output.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), SIGQUIT) << output.toStdString();
    }
}

TEST(TerminationSignalsTest, ChildGetsCtrlBackslash) {
    if (!qEnvironmentVariableIsSet("VELMORA_SIGNALS_CHILD"))
        GTEST_SKIP() << "run by CtrlBackslashEndsAModeAtOnceAfterItsNote";
    TerminationSignals watch(nullptr, true);
    ASSERT_TRUE(watch.isWatching());
    QSignalSpy received(&watch, &TerminationSignals::terminationRequested);
    leftonrouter::note(QStringLiteral("the test's rule"));
    if (qgetenv("VELMORA_SIGNALS_BEFORE") == "INT") {
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 10000));
    }
    ::raise(SIGQUIT);
    ADD_FAILURE() << "still running after Ctrl-\\";
}

// The whole run of the application in a process of its own (this test binary, started again for
// one child test): it quits on SIGTERM with status 0 once the block talking to the router is
// made, and lets a scan still waiting end before the monitor goes, once the traffic totals are
// written; the child runs under the sanitizers, so a use after free or a leak fails it.
class ShellProcessTest : public ViewsTest {
protected:
    void TearDown() override {
        monitor.reset();
        clock.advance(24h);  // lets the timer loops of the monitor the shell started end
        ViewsTest::TearDown();
    }

    static bool isChild() { return qEnvironmentVariableIsSet("VELMORA_SHELL_CHILD"); }

    // How the parent runs a child test and ends it.
    struct ChildRun {
        const char* test;
        QString ready;  // the child's line after which the signals go
        std::chrono::milliseconds delay{0};  // from `ready` to the first signal
        QList<int> quitSignals{SIGTERM};
        std::chrono::milliseconds gap{300};  // between the signals
        QList<std::pair<QString, QString>> environment{};
        // Runs once the signals are sent, while the child may still quit; it reads the child's
        // output into the second argument.
        std::function<void(QProcess&, QString&)> meanwhile{};
    };

    // Runs the child test, sends SIGTERM `delay` after it printed `ready`, and returns its output.
    static QString runChild(const char* test, const QString& ready,
                            std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        ChildRun run{test, ready};
        run.delay = delay;
        return runChild(run);
    }

    // Runs the child test, sends it the run's signals once it printed `ready`, and returns its
    // output.
    static QString runChild(const ChildRun& run) {
        const char* test = run.test;
        const QString& ready = run.ready;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORA_SHELL_CHILD"), QStringLiteral("1"));
        for (const auto& [name, value] : run.environment)
            environment.insert(name, value);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ShellProcessTest.%1").arg(test)});
        EXPECT_TRUE(child.waitForStarted());
        QString output;
        while (!output.contains(ready) && child.waitForReadyRead(60000))
            output += QString::fromUtf8(child.readAll());
        EXPECT_TRUE(output.contains(ready)) << output.toStdString();
        QThread::msleep(static_cast<unsigned long>(run.delay.count()));
        for (qsizetype n = 0; n < run.quitSignals.size(); ++n) {
            if (n > 0)
                QThread::msleep(static_cast<unsigned long>(run.gap.count()));
            ::kill(static_cast<pid_t>(child.processId()), run.quitSignals[n]);
        }
        if (run.meanwhile)
            run.meanwhile(child, output);
        // What runs meanwhile may have seen the child end already.
        EXPECT_TRUE(child.state() == QProcess::NotRunning || child.waitForFinished(120000));
        output += QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        return output;
    }

    // In the child: the application over the fixture's monitor, with a main window that refuses
    // to close; `whenReady` runs once the shell is up. `instance` brings later launches.
    int runApplicationInChild(std::function<void()> whenReady,
                              SingleInstance* instance = nullptr) {
        CloseRefuser refuser;
        CorvaneApp::Options options;
        options.trayAvailable = [] { return true; };
        QTimer::singleShot(0, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (qobject_cast<ContentView*>(window))
                    window->installEventFilter(&refuser);
            }
            whenReady();
        });
        return runShell(std::move(monitor), clock, loginItem, std::move(options), instance);
    }

    XdgAutostartLoginItem loginItem{QStringLiteral("/usr/bin/velmora")};
};

TEST_F(ShellProcessTest, SIGTERMWaitsForTheBlockTalkingToTheRouter) {
    if (isChild())
        GTEST_SKIP() << "the parent of a child run";
    const QString output = runChild("ChildBlocksAndQuits", QStringLiteral("blocking"));
    // The change was made and read back before the session ended and the process with it.
    const qsizetype block = output.indexOf(QStringLiteral("router: block %1").arg(phoneMAC));
    EXPECT_GE(block, 0) << output.toStdString();
    EXPECT_GT(output.indexOf(QStringLiteral("router: blockedMACs"), block), block);
    EXPECT_GT(output.indexOf(QStringLiteral("router: signOut"), block), block);
}

TEST_F(ShellProcessTest, ChildBlocksAndQuits) {
    if (!isChild())
        GTEST_SKIP() << "run by SIGTERMWaitsForTheBlockTalkingToTheRouter";
    router->clock = &SystemClock::shared();
    router->changeDelay = 1500ms;
    const Device phone = device(phoneMAC);
    NetworkMonitor* m = monitor.get();
    const int status = runApplicationInChild([m, phone] {
        m->blockDevice(phone, std::nullopt);
        std::printf("blocking\n");
        std::fflush(stdout);
    });
    EXPECT_EQ(status, 0);
    for (const QString& call : router->calls)
        std::printf("router: %s\n", qPrintable(call));
}

TEST_F(ShellProcessTest, QuittingMidScanLetsTheScanEnd) {
    if (isChild())
        GTEST_SKIP() << "the parent of a child run";
    const QString output = runChild("ChildScansAndQuits", QStringLiteral("scanning"));
    const qsizetype ended = output.indexOf(QStringLiteral("scan ended"));
    EXPECT_GE(ended, 0) << output.toStdString();
    // The traffic totals kept in memory are written first: the scan may take its time.
    const qsizetype stored = output.indexOf(QStringLiteral("usage stored"));
    EXPECT_GE(stored, 0) << output.toStdString();
    EXPECT_LT(stored, ended) << output.toStdString();
}

TEST_F(ShellProcessTest, ChildScansAndQuits) {
    if (!isChild())
        GTEST_SKIP() << "run by QuittingMidScanLetsTheScanEnd";
    sources->sweepDelay = 1s;
    NetworkMonitor* m = monitor.get();
    QObject::connect(m, &NetworkMonitor::isScanningChanged, m, [m] {
        if (!m->isScanning())
            std::printf("scan ended\n");
    });
    usage->onStore = [] { std::printf("usage stored\n"); };
    // The sweep's wait passes only after the quit, while the monitor still exists.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [this] {
        QTimer::singleShot(0, [this] { clock.advance(1s); });
    });
    const int status = runApplicationInChild([m] {
        m->scan();
        std::printf("scanning\n");
        std::fflush(stdout);
    });
    EXPECT_EQ(status, 0);
}

// Another program holds the history's lock for 2.5 s when the user renames a device and the
// session ends 0 to 500 ms later: the rename is on disk when the process ends, with status 0.
// VELMORA_QUIT_RUNS sets how many runs (2 when unset), their delays spread over that range.
TEST_F(ShellProcessTest, SIGTERMAfterARenameBehindAnotherProgramsLockKeepsTheRename) {
    if (isChild())
        GTEST_SKIP() << "the parent of a child run";
    const int count = qEnvironmentVariableIsSet("VELMORA_QUIT_RUNS")
                          ? std::max(2, qEnvironmentVariableIntValue("VELMORA_QUIT_RUNS"))
                          : 2;
    for (int run = 0; run < count; ++run) {
        const int delay = run * 500 / (count - 1);
        SCOPED_TRACE(delay);
        const QString output =
            runChild("ChildRenamesBehindALockAndQuits", QStringLiteral("renamed"),
                     std::chrono::milliseconds(delay));
        EXPECT_TRUE(output.contains(QStringLiteral("rename kept"))) << output.toStdString();
        const qsizetype at = output.indexOf(QStringLiteral("quit after "));
        std::cout << "[  MEASURED] SIGTERM " << delay << " ms after the rename: "
                  << output.mid(at, output.indexOf(u'\n', at) - at).toStdString() << "\n";
    }
}

TEST_F(ShellProcessTest, ChildRenamesBehindALockAndQuits) {
    if (!isChild())
        GTEST_SKIP() << "run by SIGTERMAfterARenameBehindAnotherProgramsLockKeepsTheRename";
    MonitorServices services = scriptedRouterServices(clock, router, signIns, &sources);
    services.saveScannedHistory = &saveHistoryInBackground;
    monitor = std::make_unique<NetworkMonitor>(std::move(services));
    runTask(monitor->scan());
    // The writer's tries and quitting's limit run on the fixture's clock: it follows real time.
    const RunningClock running(clock);
    HistoryLockHolder holder(gatewayMAC);
    ASSERT_TRUE(holder.isHolding());
    QObject holding;
    const int holdMs = qEnvironmentVariableIsSet("VELMORA_CHILD_LOCK_MS")
                           ? qEnvironmentVariableIntValue("VELMORA_CHILD_LOCK_MS")
                           : 2500;
    // Later launches reach this copy through the socket the parent names.
    std::optional<SingleInstance> instance;
    if (qEnvironmentVariableIsSet("VELMORA_CHILD_SOCKET")) {
        instance.emplace(qEnvironmentVariable("VELMORA_CHILD_SOCKET"));
        ASSERT_EQ(instance->handOverOrRun(SingleInstance::Wish::nothing),
                  SingleInstance::Launch::running);
    }
    const QString name = QStringLiteral("Ben's %1").arg(QStringLiteral("phone"));
    QElapsedTimer quitting;
    NetworkMonitor* m = monitor.get();
    // Tells the parent that the quit has begun.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
        std::printf("quitting\n");
        std::fflush(stdout);
    });
    const int status = runApplicationInChild(
        [m, name, &quitting, &holding, &holder, holdMs] {
            // Held from the rename on, however long the shell took to start.
            QTimer::singleShot(std::chrono::milliseconds(holdMs), &holding,
                               [&holder] { holder.release(); });
            m->setCustomName(phoneMAC, name);
            quitting.start();
            std::printf("renamed\n");
            std::fflush(stdout);
        },
        instance ? &*instance : nullptr);
    EXPECT_EQ(status, 0);
    std::printf("quit after %lld ms from the rename\n", static_cast<long long>(quitting.elapsed()));
    if (loadHistory(gatewayMAC).devices.value(phoneMAC).customName == name)
        std::printf("rename kept\n");
    // Said before the instance lets its lock go, for a launch that waits for it.
    std::fflush(stdout);
}

// Another program holds the history's lock for 3 s (or 6 s) when the user renames a device, then
// Ctrl-C twice (or SIGTERM twice) 300 ms apart, the second while the quit waits: it does not cut
// the quit short;
// the rename is on disk when the process ends with status 0, within 13 s of the rename. The 6 s
// outlast the one try the writer's end makes by itself: only the quit's own tries land them.
// VELMORA_QUIT_RUNS sets how many runs of each (1 when unset).
TEST_F(ShellProcessTest, ASecondQuitSignalLetsTheQuitEnd) {
    if (isChild())
        GTEST_SKIP() << "the parent of a child run";
    const int count = std::max(1, qEnvironmentVariableIntValue("VELMORA_QUIT_RUNS"));
    for (const int holdMs : {3000, 6000}) {
        for (const int signal : {SIGTERM, SIGINT}) {
            for (int run = 0; run < count; ++run) {
                SCOPED_TRACE(testing::Message()
                             << "lock " << holdMs << " ms, signal " << signal << ", run " << run);
                ChildRun twice{"ChildRenamesBehindALockAndQuits", QStringLiteral("renamed")};
                twice.quitSignals = {signal};
                // The second comes 300 ms after the first, and once the quit waits: a child slow
                // to take the first would otherwise take both before its quit begins.
                twice.meanwhile = [signal](QProcess& child, QString& output) {
                    QElapsedTimer sinceFirst;
                    sinceFirst.start();
                    while (!output.contains(QStringLiteral("quitting")) &&
                           child.waitForReadyRead(60000))
                        output += QString::fromUtf8(child.readAll());
                    QThread::msleep(static_cast<unsigned long>(
                        std::max<qint64>(0, 300 - sinceFirst.elapsed())));
                    ::kill(static_cast<pid_t>(child.processId()), signal);
                };
                twice.environment = {
                    {QStringLiteral("VELMORA_CHILD_LOCK_MS"), QString::number(holdMs)}};
                const QString output = runChild(twice);
                EXPECT_TRUE(output.contains(QStringLiteral("rename kept"))) << output.toStdString();
                const qsizetype at = output.indexOf(QStringLiteral("quit after "));
                ASSERT_GE(at, 0) << output.toStdString();
                const int ms = output.mid(at + 11).section(u' ', 0, 0).toInt();
                EXPECT_LT(ms, 13000);
                std::cout << "[  MEASURED] lock " << holdMs << " ms, signal " << signal
                          << " twice 300 ms apart: the quit ended " << ms
                          << " ms after the rename\n";
            }
        }
    }
}

// The user starts the program again once the first copy's quit has begun (its rename waits
// behind another program's lock): the launch does not hand its wish to the quitting copy but
// waits for it to end, then becomes the running copy, and a later launch reaches it.
TEST_F(ShellProcessTest, ALaunchDuringTheQuitBecomesTheRunningCopy) {
    if (isChild())
        GTEST_SKIP() << "the parent of a child run";
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("velmora.socket"));
    std::optional<SingleInstance::Launch> launched;
    bool firstHadEnded = false;
    SingleInstance second(path);
    ChildRun run{"ChildRenamesBehindALockAndQuits", QStringLiteral("renamed")};
    run.environment = {{QStringLiteral("VELMORA_CHILD_LOCK_MS"), QStringLiteral("3000")},
                       {QStringLiteral("VELMORA_CHILD_SOCKET"), path}};
    run.meanwhile = [&](QProcess& first, QString& output) {
        while (!output.contains(QStringLiteral("quitting")) && first.waitForReadyRead(60000))
            output += QString::fromUtf8(first.readAll());
        launched = second.handOverOrRun(SingleInstance::Wish::showMainWindow);
        // What the first copy said before it let its lock go is in the pipe by now.
        while (first.waitForReadyRead(0))
            output += QString::fromUtf8(first.readAll());
        firstHadEnded = output.contains(QStringLiteral("quit after"));
    };
    const QString output = runChild(run);
    EXPECT_TRUE(output.contains(QStringLiteral("rename kept"))) << output.toStdString();
    EXPECT_EQ(launched, SingleInstance::Launch::running);
    EXPECT_TRUE(firstHadEnded) << output.toStdString();
    QSignalSpy wishes(&second, &SingleInstance::wishReceived);
    EXPECT_EQ(launchBeside(path, SingleInstance::Wish::showMainWindow),
              SingleInstance::Launch::handedOver);
    EXPECT_EQ(wishes.size(), 1);
}

}  // namespace
}  // namespace velmora::test
