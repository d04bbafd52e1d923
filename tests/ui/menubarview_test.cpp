#include "ui/menubarview.h"
#include "ui/viewstest.h"

#include "app/corvaneapp.h"
#include "app/trayicon.h"
#include "platform/linux/xdgautostartloginitem.h"
#include "ui/contentview.h"
#include "ui/elidedlabel.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

class MenuBarViewTest : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        view = std::make_unique<MenuBarView>(*monitor, clock);
        view->show();
    }
    void TearDown() override {
        view.reset();
        ViewsTest::TearDown();
    }

    std::unique_ptr<MenuBarView> view;
};

TEST_F(MenuBarViewTest, ListsTheOnlineDevicesInAddressOrder) {
    QList<std::uint32_t> keys;
    for (const QString& mac : view->rowMACs()) {
        EXPECT_TRUE(device(mac).isOnline()) << mac.toStdString();
        keys.append(device(mac).ipSortKey());
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(view->rowMACs().size(), monitor->onlineCount());
    // .9 before .30 and .31: numbers, not text.
    EXPECT_LT(view->rowMACs().indexOf(laptopMAC), view->rowMACs().indexOf(kidMAC));
    EXPECT_FALSE(view->rowMACs().contains(tvMAC));
    EXPECT_EQ(view->count()->text(), QStringLiteral("%1 online").arg(monitor->onlineCount()));
    EXPECT_EQ(view->width(), MenuBarView::contentWidth);
    EXPECT_LE(view->list()->maximumHeight(), MenuBarView::listMaximumHeight);

    // A long name is cut to the row; the maker and address line says whose MAC is private.
    monitor->setCustomName(laptopMAC, QStringLiteral("A very long name %1").arg(QString(60, u'x')));
    QCoreApplication::processEvents();
    auto* row = view->findChild<QWidget*>(laptopMAC);
    ASSERT_NE(row, nullptr);
    auto* name = row->findChild<ElidedLabel*>();
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->shownText().endsWith(QStringLiteral("…"))) << name->shownText().toStdString();
    auto* phoneRow = view->findChild<QWidget*>(phoneMAC);
    ASSERT_NE(phoneRow, nullptr);
    QStringList texts;
    for (QLabel* label : phoneRow->findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Unknown (private MAC) · %1").arg(phoneIP)))
        << texts.join(QStringLiteral(" | ")).toStdString();

    if (hasDisplay()) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(view->grab().save(screenshotPath(QStringLiteral("menu-bar-window"))));
    }
}

TEST_F(MenuBarViewTest, RefreshIsDisabledWhileScanningAndOpenAsksForTheMainWindow) {
    sources->sweepDelay = 1s;
    const int sweeps = sources->sweeps;
    view->refreshButton()->click();
    EXPECT_TRUE(monitor->isScanning());
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    view->refreshButton()->click();
    EXPECT_EQ(sources->sweeps, sweeps + 1);
    clock.advance(1s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor->isScanning(); }, 10000));
    EXPECT_TRUE(view->refreshButton()->isEnabled());

    QSignalSpy open(view.get(), &MenuBarView::openMainWindowRequested);
    QSignalSpy quit(view.get(), &MenuBarView::quitRequested);
    view->openButton()->click();
    view->quitButton()->click();
    EXPECT_EQ(open.count(), 1);
    EXPECT_EQ(quit.count(), 1);
}

TEST(PopupPositionTest, SitsByTheIconOrTheCursorInsideTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QSize popup(320, 400);
    struct Case {
        const char* what;
        QRect icon;
        QPoint cursor;
        QPoint expected;
    } cases[] = {
        {"icon at the top right", QRect(1250, 0, 24, 24), {}, {960, 24}},
        {"icon at the bottom", QRect(600, 776, 24, 24), {}, {451, 376}},
        {"no icon geometry: the cursor", QRect(), {100, 10}, {0, 11}},
        {"cursor low", QRect(), {640, 790}, {480, 390}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(popupPosition(c.icon, c.cursor, popup, screen), c.expected);
    }
}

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
    QProcess trayer;
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                  QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                  QStringLiteral("true")});
    if (!trayer.waitForStarted())
        GTEST_SKIP() << "trayer is not installed";
    auto stopTrayer = qScopeGuard([&] {
        trayer.terminate();
        trayer.waitForFinished();
    });
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000));
    auto shell = makeShell(false, true);
    shell->start();
    // The icon window is embedded first and moved into the panel after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->tray()->geometry().x() > 0; }, 20000))
        << shell->tray()->geometry().x();
    const QRect icon = shell->tray()->geometry();

    QProcess xdotool;
    const QPoint point = icon.center();
    const QStringList click = {QStringLiteral("mousemove"), QString::number(point.x()),
                               QString::number(point.y()), QStringLiteral("click"),
                               QStringLiteral("1")};
    xdotool.start(QStringLiteral("xdotool"), click);
    if (!xdotool.waitForFinished() || xdotool.exitCode() != 0)
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->popup()->isVisible(); }, 10000));
    const QRect popup = shell->popup()->frameGeometry();
    EXPECT_LE(std::abs(popup.top() - icon.bottom()), 2) << popup.top() << " " << icon.bottom();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(popup));
    QTest::qWait(0);
    EXPECT_TRUE(shell->popup()->grab().save(screenshotPath(QStringLiteral("tray-popup"))));

    xdotool.start(QStringLiteral("xdotool"), click);
    xdotool.waitForFinished();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shell->popup()->isVisible(); }, 10000));
}

}  // namespace
}  // namespace velmora::test
