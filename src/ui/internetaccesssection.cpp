/*
 * Shows whether one device may reach the internet and lets the user change that through the
 * monitor. The section keeps a copy of the device and no block state of its own: refresh() reads
 * everything from the monitor and sets all widgets from it, and a click only sends a request.
 * Monitor changes other than usage go through refreshReadiness(), which also renews the stored
 * readiness, while the usage tick calls refresh() directly. Until setDevice() has been called,
 * refresh() returns at once.
 */
#include "ui/internetaccesssection.h"

#include "discovery/privatemac.h"
#include "monitor/networkmonitor.h"
#include "ui/blockmenuitems.h"
#include "ui/displayformatters.h"
#include "ui/monitorsignals.h"
#include "ui/spinner.h"
#include "ui/symbols.h"
#include "ui/uistyle.h"
#include "ui/uitexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

QLabel* noteLabel(const QColor& color, QWidget* parent) {
    auto* label = plainLabel(parent);
    styleNote(*label, color);
    return label;
}

}  // namespace

InternetAccessSection::InternetAccessSection(NetworkMonitor& monitor, const Clock& clock,
                                             QWidget* parent)
    : QGroupBox(uitexts::internetAccess(), parent), m_monitor(monitor), m_clock(clock) {
    const QColor secondary = textColor(TextStyle::secondary, palette());
    auto* layout = new QVBoxLayout(this);

    m_onlyNote = noteLabel(secondary, this);
    layout->addWidget(m_onlyNote);

    m_controls = new QWidget(this);
    auto* controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_controls);

    auto* statusRow = new QHBoxLayout;
    m_statusIcon = plainLabel(m_controls);
    m_statusText = plainLabel(m_controls);
    m_spinner = new Spinner(16, m_controls);
    // The section owns the menu, not the button, so it survives being taken off the button while a
    // device is blocked.
    m_menu = new QMenu(this);
    m_menuButton = new QToolButton(m_controls);
    m_menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_menu, &QMenu::aboutToShow, this, [this] { fillMenu(); });
    // A blocked device's button is "Allow internet" itself; an allowed one's opens the
    // durations.
    connect(m_menuButton, &QToolButton::clicked, this, [this] {
        // A button without a menu stands for a blocked device, as refresh() sets it; with a menu
        // attached, a click must not lift anything.
        if (m_device && !m_menuButton->menu())
            m_monitor.unblockDevice(m_device->mac);
    });
    // A long end date wraps rather than being cut by the menu button.
    m_statusText->setWordWrap(true);
    statusRow->addWidget(m_statusIcon);
    statusRow->addWidget(m_statusText, 1);
    statusRow->addWidget(m_spinner);
    statusRow->addWidget(m_menuButton);
    controls->addLayout(statusRow);

    m_signInHint = noteLabel(secondary, m_controls);
    m_signInHint->setText(uitexts::blockNeedsSignIn());
    m_unlock = new QPushButton(uitexts::unlockKeyring(), m_controls);
    // Stays hidden until refresh() finds the keyring locked.
    m_unlock->hide();
    connect(m_unlock, &QPushButton::clicked, this, [this] { m_monitor.unlockKeyring(); });
    m_error = noteLabel(statusRed(), m_controls);
    m_expiryError = noteLabel(statusRed(), m_controls);
    m_explanation = noteLabel(secondary, m_controls);
    m_explanation->setText(uitexts::blockingExplained());
    m_privateWarning = noteLabel(warningOrange(), m_controls);
    m_privateWarning->setText(uitexts::privateAddressWarning());
    controls->addWidget(m_signInHint);
    controls->addWidget(m_unlock, 0, Qt::AlignLeft);
    for (QLabel* note : {m_error, m_expiryError, m_explanation, m_privateWarning})
        controls->addWidget(note);

    onMonitorChanges(monitor, this, MonitorChanges::allButUsage, [this] { refreshReadiness(); });
    // The time left of a block runs down with the usage tick.
    connect(&monitor, &NetworkMonitor::usageChanged, this, &InternetAccessSection::refresh);
}

void InternetAccessSection::setDevice(const Device& device) {
    // Compared before m_device is overwritten; a first device counts as a change, so the readiness
    // is worked out before it is first shown.
    const bool macChanged = !m_device || m_device->mac != device.mac;
    m_device = device;
    if (macChanged)
        refreshReadiness();
    refresh();
}

void InternetAccessSection::refreshReadiness() {
    // Stored so that the usage tick can reuse the answer instead of working it out each time.
    m_blockingReady = BlockMenuItems::isBlockingReady(m_monitor);
    refresh();
}

void InternetAccessSection::refresh() {
    if (!m_device)
        return;
    const Device& device = *m_device;
    const bool blockable = BlockMenuItems::canBeBlocked(device);
    m_onlyNote->setVisible(!blockable);
    m_controls->setVisible(blockable);
    // With the controls hidden their contents don't matter, so the rest is skipped; the next
    // blockable device sets them all again.
    if (!blockable) {
        m_onlyNote->setText(device.isGateway ? uitexts::thisIsTheRouter()
                                             : uitexts::cannotBlockItself());
        return;
    }

    // The two sets are independent: a device whose change is running still shows its present
    // state, with the spinner beside it and the button disabled.
    const bool changing = m_monitor.blockInProgress().contains(device.mac);
    const bool blocked = m_monitor.blockedMACs().contains(device.mac);
    const QColor statusColor = blocked ? statusRed() : statusGreen();
    m_statusIcon->setPixmap(
        symbolIcon(blocked ? QStringLiteral("nosign") : QStringLiteral("checkmark.circle"))
            .pixmap(16, 16));
    m_statusText->setText(blocked ? blockStatusText(m_monitor, device.mac) : uitexts::allowed());
    setTextColor(*m_statusText, statusColor);
    m_spinner->setVisible(changing);
    // "Allow internet" is never held back for want of a sign-in; blocking is, until it is ready.
    m_menuButton->setEnabled(!changing && (blocked || m_blockingReady));
    // Menu and popup mode change together: InstantPopup opens the durations on a press, while a
    // blocked device needs a plain click to reach the handler that unblocks.
    m_menuButton->setMenu(blocked ? nullptr : m_menu);
    m_menuButton->setPopupMode(blocked ? QToolButton::DelayedPopup : QToolButton::InstantPopup);
    m_menuButton->setText(blocked ? uitexts::allowInternet() : uitexts::blockInternet());
    m_menuButton->setIcon(
        symbolIcon(blocked ? QStringLiteral("checkmark.circle") : QStringLiteral("nosign")));

    // The hint says what keeps blocking back; a locked keyring is never a missing sign-in.
    const SignInState signIn = m_monitor.signInState();
    // This one flag picks the hint's text, forces the hint visible and shows the unlock button, so
    // the three can't disagree. While the router is paused, a locked keyring doesn't set it.
    const bool locked = signIn == SignInState::locked && !m_monitor.routerPaused();
    if (locked)
        m_signInHint->setText(uitexts::keyringLocked());
    else if (signIn == SignInState::unreadable)
        m_signInHint->setText(uitexts::keyringUnreadable(keychainMessage(m_monitor.signInProblem())));
    else
        m_signInHint->setText(uitexts::blockNeedsSignIn());
    // While the sign-in is being looked up there is nothing true to say yet.
    m_signInHint->setVisible((!m_blockingReady && signIn != SignInState::unknown) || locked);
    m_unlock->setVisible(locked);
    const std::optional<QString>& error = m_monitor.blockError();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    const std::optional<QString> expiryError = m_monitor.expiryError(device.mac);
    // An expiry error with the same text as the general error is left out, so one message doesn't
    // appear twice.
    m_expiryError->setVisible(expiryError.has_value() && expiryError != error);
    m_expiryError->setText(expiryError.value_or(QString()));
    // Depends on the address alone, so the warning shows for allowed devices too, before a block
    // is chosen.
    m_privateWarning->setVisible(isPrivateMAC(device.mac));
}

void InternetAccessSection::fillMenu() {
    // Built at each opening, for the device shown then.
    m_menu->clear();
    // The durations are added for a device, so without one the menu stays empty.
    if (m_device)
        BlockMenuItems::addDurations(*m_menu, m_monitor, m_clock, *m_device);
}

QString InternetAccessSection::blockStatusText(const NetworkMonitor& monitor, const QString& mac) {
    const std::optional<QDateTime> until = monitor.blockedUntil(mac);
    // A missing end reads as permanent, not as unblocked, so callers have to check first that the
    // device is blocked, as refresh() does.
    if (!until)
        return uitexts::blockedPermanently();
    return uitexts::blockedUntil(dateTimeFormatter().format(*until));
}

}  // namespace velmora
