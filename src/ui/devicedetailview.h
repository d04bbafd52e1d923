#pragma once

#include "discovery/deviceclassifier.h"
#include "model/device.h"

#include <QScrollArea>

#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace velmora {

class Clock;
class FormRows;
class InternetAccessSection;
class NetworkMonitor;
class StatusDot;
class WrappingText;

// The inspector: everything known about one device, its name and kind as the user sets them,
// and its internet access. Follows the monitor's changes; the device's current value is looked
// up by MAC on each of them.
class DeviceDetailView : public QScrollArea {
    Q_OBJECT
public:
    DeviceDetailView(NetworkMonitor& monitor, const Clock& clock, QWidget* parent = nullptr);

    // Shows the device. The name field starts again from the stored name when the MAC differs
    // from the device shown before (and when the inspector comes on screen again), so typing
    // survives every republish but a name left unsaved is never offered for another device.
    void setDevice(const Device& device);
    const std::optional<Device>& device() const { return m_device; }

    // Seconds of all sessions, an open one counted up to now.
    static double totalTimeOnline(const Device& device, const QDateTime& now);
    // The name a DNS-SD service type is shown with; unknown types as they are.
    static QString serviceName(const QString& serviceType);

    // For the tests.
    WrappingText* nameLabel() const { return m_name; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QLabel* statusLabel() const { return m_status; }
    QLineEdit* nameField() const { return m_nameField; }
    // Says that names and kinds can't be saved, and why; hidden while they can.
    QLabel* saveErrorNote() const { return m_saveError; }
    QComboBox* kindPicker() const { return m_kindPicker; }
    InternetAccessSection* internetAccess() const { return m_internetAccess; }
    FormRows* connectionRows() const { return m_connection; }
    FormRows* identityRows() const { return m_identity; }
    QGroupBox* usageSection() const { return m_usageSection; }
    FormRows* usageRows() const { return m_usage; }
    QLabel* usageNote() const { return m_usageNote; }
    FormRows* historyRows() const { return m_history; }

protected:
    // The name field starts again from the stored name each time the inspector comes on screen.
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void resetName();
    void showHeader(const DeviceClassification& classification);
    void showKindPicker(const DeviceClassification& classification);
    void showConnection(const QDateTime& now);
    void showIdentity(const DeviceClassification& classification);
    void showUsage();
    void showHistory();

    NetworkMonitor& m_monitor;
    const Clock& m_clock;
    std::optional<Device> m_device;

    QLabel* m_icon;
    WrappingText* m_name;
    QLabel* m_subtitle;
    StatusDot* m_statusDot;
    QLabel* m_status;
    InternetAccessSection* m_internetAccess;
    QLineEdit* m_nameField;
    QLabel* m_saveError;
    QComboBox* m_kindPicker;
    FormRows* m_connection;
    FormRows* m_identity;
    QGroupBox* m_usageSection;
    FormRows* m_usage;
    QLabel* m_usageNote;
    FormRows* m_history;
};

}  // namespace velmora
