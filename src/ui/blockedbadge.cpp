/*
 * Shows a device's block state as the monitor reports it. The monitor's signals and setMAC() all
 * lead to refresh(), which reads the state afresh, keeps nothing of it but the MAC, and shows the
 * spinner, the capsule or neither. The static text functions take the monitor and the clock as
 * arguments, so they work without a badge. The monitor and the clock are held by reference and
 * must outlive the badge.
 */
#include "ui/blockedbadge.h"

#include "monitor/networkmonitor.h"
#include "platform/clock.h"
#include "ui/capsule.h"
#include "ui/displayformatters.h"
#include "ui/spinner.h"
#include "ui/uistyle.h"
#include "ui/uitexts.h"

#include <QHBoxLayout>

namespace velmora {

BlockedBadge::BlockedBadge(const NetworkMonitor& monitor, const Clock& clock, QWidget* parent)
    : QWidget(parent),
      m_monitor(monitor),
      m_clock(clock),
      m_spinner(new Spinner(12, this)),
      m_capsule(new Capsule(QString(), statusRed(), this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_spinner);
    layout->addWidget(m_capsule);
    // Only what the badge shows: a row of every device may carry one.
    connect(&monitor, &NetworkMonitor::blockedMACsChanged, this, &BlockedBadge::refresh);
    connect(&monitor, &NetworkMonitor::blockInProgressChanged, this, &BlockedBadge::refresh);
    // isVisibleTo(this) tells whether refresh() left the capsule showing, even while the badge's
    // own window is hidden. A block without an end has no countdown, so usage changes skip it.
    connect(&monitor, &NetworkMonitor::usageChanged, this, [this] {
        if (m_capsule->isVisibleTo(this) && m_monitor.blockedUntil(m_mac))
            refresh();  // the time left runs down
    });
    refresh();
}

void BlockedBadge::setMAC(const QString& mac) {
    m_mac = mac;
    refresh();
}

void BlockedBadge::refresh() {
    // A running change wins over the blocked state, so the spinner and the capsule are never shown
    // together.
    const bool changing = m_monitor.blockInProgress().contains(m_mac);
    const bool blocked = !changing && m_monitor.blockedMACs().contains(m_mac);
    m_spinner->setVisible(changing);
    m_capsule->setVisible(blocked);
    if (blocked) {
        m_capsule->setText(badgeText(m_monitor, m_clock, m_mac));
        m_capsule->setToolTip(badgeHelp(m_monitor, m_mac));
    }
}

QString BlockedBadge::badgeText(const NetworkMonitor& monitor, const Clock& clock,
                                const QString& mac) {
    const std::optional<QDateTime> until = monitor.blockedUntil(mac);
    if (!until)
        return uitexts::blocked();
    // An ended block that expiry could not lift says so rather than "0s left" for ever.
    if (monitor.expiryError(mac))
        return uitexts::blockedNotLifted();
    // Milliseconds to seconds with the fraction kept: an end 3,540,000 ms ahead gives 3540.0.
    const double secondsLeft = clock.now().msecsTo(*until) / 1000.0;
    return uitexts::blockedTimeLeft(formatDuration(secondsLeft));
}

QString BlockedBadge::badgeHelp(const NetworkMonitor& monitor, const QString& mac) {
    const std::optional<QDateTime> until = monitor.blockedUntil(mac);
    if (!until)
        return uitexts::blockedPermanentlyHelp();
    const QString help = uitexts::blockedUntilHelp(dateTimeFormatter().format(*until));
    if (const std::optional<QString> error = monitor.expiryError(mac))
        return help + u'\n' + *error;
    return help;
}

}  // namespace velmora
