#pragma once

#include "ui/settingsview.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace velmora {

class Clock;
class ContentView;
class LoginItem;
class MenuBarView;
class SingleInstance;
class NetworkMonitor;

// The application's desktop side: the tray icon with its popup and menu, the main window and
// the settings window, over the one monitor. Views are destroyed with this object, which must
// go before the monitor.
class CorvaneApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Started by the login item: no window unless nothing else could reach the program.
        bool loginLaunch = false;
        std::function<bool()> trayAvailable;        // default: the desktop has a tray host
        std::function<void()> exitApplication;      // default: QCoreApplication::exit(0)
        std::function<SettingsServices()> settingsServices;  // default: the desktop's
    };

    CorvaneApp(NetworkMonitor& monitor, const Clock& clock, LoginItem& loginItem, Options options,
               QObject* parent = nullptr);
    ~CorvaneApp() override;

    // Shows the tray icon, the main window unless this is a login launch, and starts the monitor.
    void start();

    // A later launch of the program shows the main window; a later login launch does nothing.
    // The quit makes `instance` tell later launches to wait for this copy to end.
    void followLaterLaunches(SingleInstance& instance);
    void showMainWindow();
    void toggleMenuBarPopup();
    // Opens the tray's window against the icon's place, or against the cursor when the tray
    // host gives none; it keeps to that anchor as long as it is open.
    void showMenuBarPopup(const QRect& iconGeometry, const QPoint& cursor);
    void openSettings();
    // "Quit", and the signals that end the program: everything is hidden, then the event loop
    // ends. No close events are sent, so no window can cancel the quit; the monitor finishes
    // its router changes on the way out (finishRouterChangesBeforeQuit). Once begun, later calls
    // do nothing.
    void quit();

    // For the tests.
    QSystemTrayIcon* tray() const { return m_tray.get(); }
    ContentView* mainWindow() const { return m_mainWindow.get(); }
    MenuBarView* popup() const { return m_popup.get(); }
    SettingsView* settingsWindow() const { return m_settings; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTray();
    void buildMainWindow();
    void refreshTray();
    // Puts the tray's window against its anchor with the size it has now.
    void placeMenuBarPopup();
    // Without a tray, closing the last window would leave a program nobody can reach.
    void quitWhenNothingIsShown();

    NetworkMonitor& m_monitor;
    const Clock& m_clock;
    LoginItem& m_loginItem;
    Options m_options;
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<MenuBarView> m_popup;
    QRect m_popupIcon;
    QPoint m_popupCursor;
    std::unique_ptr<ContentView> m_mainWindow;
    QPointer<SettingsView> m_settings;
    int m_shownCount = -1;
    bool m_quitting = false;
    QPointer<SingleInstance> m_instance;
};

}  // namespace velmora
