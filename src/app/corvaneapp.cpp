/*
 * Builds the tray icon, its popup and the main window once, up front, and the settings window anew
 * whenever it is opened after a close. Monitor changes flow into the tray icon, while clicks, menu
 * actions and later launches flow into the show, toggle and quit methods. One event filter watches
 * all three windows: it keeps the open popup at its anchor and, after another window closes,
 * checks whether the program can still be reached. Every way out goes through quit(), which runs
 * once.
 */
#include "app/corvaneapp.h"

#include "app/singleinstance.h"
#include "app/trayicon.h"
#include "monitor/networkmonitor.h"
#include "platform/loginitem.h"
#include "ui/contentview.h"
#include "ui/menubarview.h"
#include "ui/monitorsignals.h"
#include "ui/uitexts.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

namespace velmora {

CorvaneApp::CorvaneApp(NetworkMonitor& monitor, const Clock& clock, LoginItem& loginItem,
                       Options options, QObject* parent)
    : QObject(parent),
      m_monitor(monitor),
      m_clock(clock),
      m_loginItem(loginItem),
      m_options(std::move(options)) {
    // Only options left empty get a default, so a caller can replace any of them on its own.
    if (!m_options.trayAvailable)
        m_options.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!m_options.exitApplication)
        m_options.exitApplication = [] { QCoreApplication::exit(0); };
    if (!m_options.settingsServices)
        m_options.settingsServices = [this] { return systemSettingsServices(m_loginItem); };
    buildTray();
    buildMainWindow();
}

CorvaneApp::~CorvaneApp() {
    // The settings window has no parent and is held by a QPointer, so it must be deleted by hand.
    // If it was closed before, the pointer is null and the delete does nothing.
    delete m_settings.data();
}

void CorvaneApp::buildTray() {
    m_popup = std::make_unique<MenuBarView>(m_monitor, m_clock);
    m_popup->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    connect(m_popup.get(), &MenuBarView::openMainWindowRequested, this, [this] {
        m_popup->hide();
        showMainWindow();
    });
    connect(m_popup.get(), &MenuBarView::quitRequested, this, &CorvaneApp::quit);
    // Devices coming and going resize the open window: it must not leave its icon.
    m_popup->installEventFilter(this);

    // For tray hosts that show only menus.
    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->addAction(uitexts::openApp(), this, &CorvaneApp::showMainWindow);
    m_trayMenu->addAction(uitexts::settingsMenu(), this, &CorvaneApp::openSettings);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(uitexts::quit(), this, &CorvaneApp::quit);

    m_tray = std::make_unique<QSystemTrayIcon>();
    // The tray icon doesn't take ownership of the menu. m_trayMenu is declared before m_tray, so
    // the icon is destroyed first and never holds a dangling menu.
    m_tray->setContextMenu(m_trayMenu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Other activations, such as the request for the context menu, must not open the
                // popup as well.
                if (reason == QSystemTrayIcon::Trigger)
                    toggleMenuBarPopup();
            });
    onMonitorChanges(m_monitor, this, MonitorChanges::allButUsage, [this] { refreshTray(); });
    // m_shownCount starts at -1, so this first call sets an icon and tooltip even with 0 devices
    // online.
    refreshTray();
}

void CorvaneApp::buildMainWindow() {
    m_mainWindow = std::make_unique<ContentView>(m_monitor, m_clock);
    m_mainWindow->setMinimumSize(960, 520);
    m_mainWindow->resize(1200, 700);
    // Stands in for the application menu of the original platform.
    QMenu* menu = m_mainWindow->menuBar()->addMenu(uitexts::appMenu());
    QAction* settings = menu->addAction(uitexts::settingsMenu(), this, &CorvaneApp::openSettings);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    menu->addSeparator();
    QAction* quitAction = menu->addAction(uitexts::quit(), this, &CorvaneApp::quit);
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitAction->setMenuRole(QAction::QuitRole);
    m_mainWindow->installEventFilter(this);
}

void CorvaneApp::refreshTray() {
    const int online = m_monitor.onlineCount();
    // Changes that leave the count as it was don't redraw the icon.
    if (online == m_shownCount)
        return;
    m_shownCount = online;
    m_tray->setIcon(trayIcon(online));
    m_tray->setToolTip(uitexts::onlineCount(online));
}

void CorvaneApp::start() {
    const bool tray = m_options.trayAvailable();
    m_tray->show();
    // Only a login launch with a tray stays without a window; a login launch without one shows it.
    if (!m_options.loginLaunch || !tray)
        showMainWindow();
    m_monitor.start();
}

void CorvaneApp::followLaterLaunches(SingleInstance& instance) {
    m_instance = &instance;
    connect(&instance, &SingleInstance::wishReceived, this, [this](SingleInstance::Wish wish) {
        if (wish == SingleInstance::Wish::showMainWindow)
            showMainWindow();
    });
}

void CorvaneApp::showMainWindow() {
    m_mainWindow->show();
    // Clears the minimized bit alone, so a maximized window comes back maximized.
    m_mainWindow->setWindowState(m_mainWindow->windowState() & ~Qt::WindowMinimized);
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void CorvaneApp::toggleMenuBarPopup() {
    if (m_popup->isVisible()) {
        m_popup->hide();
        return;
    }
    showMenuBarPopup(m_tray->geometry(), QCursor::pos());
}

void CorvaneApp::showMenuBarPopup(const QRect& iconGeometry, const QPoint& cursor) {
    // The anchor is kept because placeMenuBarPopup() runs again on each resize, when the cursor
    // may be elsewhere.
    m_popupIcon = iconGeometry;
    m_popupCursor = cursor;
    // Must come before the placement, which uses the popup's current size.
    m_popup->refresh();
    // The size it will have: a fixed width, the height its rows ask for.
    placeMenuBarPopup();
    m_popup->show();
    m_popup->activateWindow();
}

void CorvaneApp::placeMenuBarPopup() {
    // An empty icon rectangle means the place is unknown, and the cursor picks the screen. A point
    // on no screen falls back to the primary one.
    const bool onIcon = m_popupIcon.isValid() && !m_popupIcon.isEmpty();
    QScreen* screen = QGuiApplication::screenAt(onIcon ? m_popupIcon.center() : m_popupCursor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    // May resize the window, which places it again from the event filter with the same result.
    m_popup->setHeightLimit(available.height());
    // Reads size() only after the height limit is set, so the position fits the limited window.
    m_popup->move(popupPosition(m_popupIcon, m_popupCursor, m_popup->size(), available));
}

void CorvaneApp::openSettings() {
    // Closing deletes the window and clears the QPointer, so the next call builds a new one with
    // newly requested services. While it is open, the same window is only raised.
    if (!m_settings) {
        m_settings = new SettingsView(m_monitor, m_options.settingsServices());
        m_settings->setAttribute(Qt::WA_DeleteOnClose);
        m_settings->installEventFilter(this);
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void CorvaneApp::quit() {
    // The quit's waits run to their end: a second Ctrl-C or logout's SIGTERM changes nothing.
    if (m_quitting)
        return;
    // Set before anything else, so a call arriving during the steps below returns at once.
    m_quitting = true;
    // A launch from now on waits for this copy to end and becomes the running one, instead of
    // handing its wish to a copy that goes.
    if (m_instance)
        m_instance->beginQuit();
    m_popup->hide();
    m_mainWindow->hide();
    if (m_settings)
        m_settings->hide();
    m_tray->hide();
    m_options.exitApplication();
}

bool CorvaneApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_popup.get()) {
        // While the popup is hidden, showMenuBarPopup() does the placing itself, so a resize then
        // needs nothing.
        if (event->type() == QEvent::Resize && m_popup->isVisible())
            placeMenuBarPopup();
        // Returning here keeps a close of the popup from counting as the close of a window.
        return QObject::eventFilter(watched, event);
    }
    // The filter sees the event before the window does, when it is still visible. The zero timer
    // puts the check off until the close has been handled.
    if (event->type() == QEvent::Close)
        QTimer::singleShot(0, this, &CorvaneApp::quitWhenNothingIsShown);
    return QObject::eventFilter(watched, event);
}

void CorvaneApp::quitWhenNothingIsShown() {
    // Asked again at each close, since a tray host can come or go while the program runs.
    if (m_options.trayAvailable())
        return;
    if (m_mainWindow->isVisible() || (m_settings && m_settings->isVisible()))
        return;
    quit();
}

}  // namespace velmora
