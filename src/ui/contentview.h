#pragma once

#include <QMainWindow>
#include <QTimer>

#include <memory>
#include <optional>

class QAction;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QTableView;
class QDockWidget;

namespace velmora {

class Clock;
class DeviceDetailView;
class DeviceFilterModel;
class DeviceTableModel;
class NetworkHeader;
class NetworkMonitor;
class StatusBar;

// The main window: the network header, the device table and the status bar, with the
// inspector of the selected device docked on the right and a toolbar with the "Online only"
// filter, "Scan now", the inspector's switch and the search field.
class ContentView : public QMainWindow {
    Q_OBJECT
public:
    ContentView(NetworkMonitor& monitor, const Clock& clock, QWidget* parent = nullptr);
    ~ContentView() override;

    // The MAC of the selected row; it stays while the device is republished or filtered out.
    const std::optional<QString>& selection() const { return m_selection; }
    void select(const QString& mac);

    // The context menu of the row at a point of the table's viewport; none off the rows.
    std::unique_ptr<QMenu> contextMenuAt(const QPoint& viewportPoint);
    // The context menu for a device's MAC.
    std::unique_ptr<QMenu> contextMenu(const QString& mac);
    void copyIPAddress(const QString& mac);
    static void copyToPasteboard(const QString& text);

    // For the tests.
    QTableView* table() const { return m_table; }
    DeviceTableModel* tableModel() const { return m_tableModel; }
    DeviceFilterModel* filterModel() const { return m_filterModel; }
    QLineEdit* searchField() const { return m_search; }
    QAction* onlineOnlyAction() const { return m_onlineOnly; }
    QAction* scanAction() const { return m_scan; }
    QAction* detailsAction() const;
    QDockWidget* inspectorDock() const { return m_dock; }
    DeviceDetailView* detailView() const { return m_detail; }
    bool showsEmptyInspector() const;
    NetworkHeader* networkHeader() const { return m_header; }
    StatusBar* statusLine() const { return m_statusBar; }

private:
    void buildToolbar();
    void buildTable();
    void buildInspector();
    void refreshTitle();
    void refreshScanning();
    void refreshInspector();
    void refreshSpinnerTimer();
    void takeSelectionFromTable();
    // Puts the selection back on its row after the rows were replaced or filtered; the
    // selection model's changes meanwhile are not the user's.
    void rememberView();
    void restoreView();
    void setOnlineOnly(bool onlineOnly);
    void sortByHeader(int column, Qt::SortOrder order);

    NetworkMonitor& m_monitor;
    const Clock& m_clock;
    std::optional<QString> m_selection;
    bool m_restoring = false;
    int m_savedScroll = 0;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;

    NetworkHeader* m_header = nullptr;
    StatusBar* m_statusBar = nullptr;
    QTableView* m_table = nullptr;
    DeviceTableModel* m_tableModel = nullptr;
    DeviceFilterModel* m_filterModel = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_onlineOnly = nullptr;
    QAction* m_scan = nullptr;
    QAction* m_scanSpinner = nullptr;
    QDockWidget* m_dock = nullptr;
    QStackedWidget* m_inspector = nullptr;
    QWidget* m_emptyState = nullptr;
    DeviceDetailView* m_detail = nullptr;
    // Repaints the table's spinners, only while a block or unblock runs.
    QTimer m_spinnerTimer;
};

}  // namespace velmora
