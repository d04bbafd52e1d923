#pragma once

#include <QString>
#include <QWidget>

namespace velmora {

class Capsule;
class Clock;
class NetworkMonitor;
class Spinner;

// The compact block mark of a device row: a spinner while a change of the device runs, else a
// red "Blocked" capsule while the router blocks it, else nothing.
class BlockedBadge : public QWidget {
    Q_OBJECT
public:
    BlockedBadge(const NetworkMonitor& monitor, const Clock& clock, QWidget* parent = nullptr);

    void setMAC(const QString& mac);
    // Shown again from the monitor's state; on every change, as the time left runs down.
    void refresh();

    // The capsule's text: "Blocked", or "Blocked · 59m left" for a block with a recorded end.
    static QString badgeText(const NetworkMonitor& monitor, const Clock& clock, const QString& mac);
    // Its tooltip: the end of the block, or that it lasts until allowed.
    static QString badgeHelp(const NetworkMonitor& monitor, const QString& mac);

private:
    const NetworkMonitor& m_monitor;
    const Clock& m_clock;
    QString m_mac;
    Spinner* m_spinner;
    Capsule* m_capsule;
};

}  // namespace velmora
