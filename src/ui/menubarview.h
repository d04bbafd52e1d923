#pragma once

#include <QList>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QToolButton;

namespace velmora {

class Clock;
class MenuBarRowDelegate;
class MenuBarRowModel;
class NetworkMonitor;

// The window that drops down from the tray icon: the Wi-Fi name with the number of devices
// online, the online devices in address order, and "Open Velmora", "Scan now" and "Quit". It
// follows only what it shows: the network, the devices and the scanning flag, and the block
// state for the rows' badges. The rows are a list view over a model, so a network of a thousand
// devices costs what the few visible rows cost; they are read anew only while the window is on
// screen, and when it is shown.
class MenuBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 320;
    static constexpr int padding = 12;
    static constexpr int listMaximumHeight = 360;

    MenuBarView(NetworkMonitor& monitor, const Clock& clock, QWidget* parent = nullptr);

    // Reads the monitor now, also while hidden, and takes the size that shows it: the tray calls
    // it before placing the window, so the window opens where it was placed.
    void refresh();
    // The tallest the window may be, the screen's room for it: a longer list scrolls so that
    // the footer stays in view.
    void setHeightLimit(int limit);

    // The MACs of the rows, top to bottom.
    QStringList rowMACs() const;
    QLabel* title() const { return m_title; }
    QLabel* count() const { return m_count; }
    QListView* list() const { return m_list; }
    const MenuBarRowModel& rows() const { return *m_rows; }
    const MenuBarRowDelegate& rowDelegate() const { return *m_delegate; }
    QToolButton* refreshButton() const { return m_refresh; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* quitButton() const { return m_quit; }

Q_SIGNALS:
    void openMainWindowRequested();
    void quitRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshHeader();
    void refreshRows();
    void refreshBadges();
    void readRows();
    // As tall as the rows, up to listMaximumHeight and the height limit, and gone with no row;
    // a window takes the height of what it then shows.
    void fitListHeight();

    NetworkMonitor& m_monitor;
    const Clock& m_clock;
    QLabel* m_title;
    QLabel* m_count;
    QListView* m_list;
    QWidget* m_listEnd;  // the divider below the list
    MenuBarRowModel* m_rows;
    MenuBarRowDelegate* m_delegate;
    // Turns the spinners of rows whose block changes.
    QTimer m_spinnerTimer;
    QToolButton* m_refresh;
    QPushButton* m_open;
    QPushButton* m_quit;
    std::optional<int> m_heightLimit;
};

}  // namespace velmora
