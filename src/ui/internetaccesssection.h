#pragma once

#include "model/device.h"

#include <QGroupBox>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace velmora {

class Clock;
class NetworkMonitor;
class Spinner;

// The inspector's "Internet access" section: whether the device may reach the internet, the
// menu to change it, and the notes about blocking.
class InternetAccessSection : public QGroupBox {
    Q_OBJECT
public:
    InternetAccessSection(NetworkMonitor& monitor, const Clock& clock, QWidget* parent = nullptr);

    void setDevice(const Device& device);

    // "Blocked permanently" or "Blocked until " and the end.
    static QString blockStatusText(const NetworkMonitor& monitor, const QString& mac);

    // For the tests: the widgets whose texts and states the section sets.
    QLabel* statusLabel() const { return m_statusText; }
    QToolButton* menuButton() const { return m_menuButton; }
    QLabel* signInHint() const { return m_signInHint; }
    QPushButton* unlockButton() const { return m_unlock; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* expiryErrorLabel() const { return m_expiryError; }
    QLabel* onlyNote() const { return m_onlyNote; }
    QLabel* privateWarning() const { return m_privateWarning; }
    Spinner* spinner() const { return m_spinner; }

private:
    void refresh();
    // On changes of the monitor's state, never on the usage tick.
    void refreshReadiness();
    void fillMenu();

    NetworkMonitor& m_monitor;
    const Clock& m_clock;
    std::optional<Device> m_device;
    bool m_blockingReady = false;

    QWidget* m_controls;
    QLabel* m_onlyNote;
    QLabel* m_statusIcon;
    QLabel* m_statusText;
    Spinner* m_spinner;
    QToolButton* m_menuButton;
    QMenu* m_menu;
    QLabel* m_signInHint;
    QPushButton* m_unlock;
    QLabel* m_error;
    QLabel* m_expiryError;
    QLabel* m_explanation;
    QLabel* m_privateWarning;
};

}  // namespace velmora
