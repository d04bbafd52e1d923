#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velmora {

class Clock;
class NetworkMonitor;

// The window that drops down from the tray icon: the Wi-Fi name with the number of devices
// online, the online devices in address order, and "Open Velmora", "Scan now" and "Quit". It
// keeps no state: every refresh reads the monitor anew, and only while it is on screen.
class MenuBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 320;
    static constexpr int listMaximumHeight = 360;

    MenuBarView(NetworkMonitor& monitor, const Clock& clock, QWidget* parent = nullptr);

    // The MACs of the rows, top to bottom.
    const QStringList& rowMACs() const { return m_rowMACs; }
    QLabel* title() const { return m_title; }
    QLabel* count() const { return m_count; }
    QScrollArea* list() const { return m_scroll; }
    QToolButton* refreshButton() const { return m_refresh; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* quitButton() const { return m_quit; }

Q_SIGNALS:
    void openMainWindowRequested();
    void quitRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    QWidget* makeRow(const class Device& device);

    NetworkMonitor& m_monitor;
    const Clock& m_clock;
    QStringList m_rowMACs;
    QLabel* m_title;
    QLabel* m_count;
    QScrollArea* m_scroll;
    QWidget* m_rows;
    QVBoxLayout* m_rowsLayout;
    QToolButton* m_refresh;
    QPushButton* m_open;
    QPushButton* m_quit;
};

}  // namespace velmora
