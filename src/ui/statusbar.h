#pragma once

#include <QWidget>

class QLabel;

namespace velmora {

class NetworkMonitor;
class Spinner;

// The line below the device table: scan progress, the last block error, changes that can't be
// saved, and the last scan.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(const NetworkMonitor& monitor, QWidget* parent = nullptr);

    // The whole seconds between scans as the scan timer really runs them.
    static qint64 shownScanInterval(double scanInterval);

    // For the tests.
    Spinner* spinner() const { return m_spinner; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* saveErrorLabel() const { return m_saveError; }
    QLabel* lastScanLabel() const { return m_lastScan; }

private:
    void refresh();

    const NetworkMonitor& m_monitor;
    Spinner* m_spinner;
    QLabel* m_status;
    QLabel* m_error;
    QLabel* m_saveError;
    QLabel* m_lastScan;
};

}  // namespace velmora
