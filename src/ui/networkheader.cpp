/*
 * Builds the row of network figures with this computer's traffic at its right, and keeps it
 * current. Every monitor change, the usage tick included, runs the same refresh(), which rewrites
 * all values from the monitor, so no signal needs handling of its own.
 */
#include "ui/networkheader.h"

#include "monitor/networkmonitor.h"
#include "ui/displayformatters.h"
#include "ui/monitorsignals.h"
#include "ui/routertrafficstrip.h"
#include "ui/stat.h"
#include "ui/uistyle.h"
#include "ui/uitexts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velmora {

NetworkHeader::NetworkHeader(const NetworkMonitor& monitor, QWidget* parent)
    : QWidget(parent), m_monitor(monitor) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(24);
    m_wifi = new Stat(uitexts::statWiFi(), this);
    m_ip = new Stat(uitexts::statYourIP(), this);
    m_subnet = new Stat(uitexts::statSubnet(), this);
    m_router = new Stat(uitexts::statRouter(), this);
    m_online = new Stat(uitexts::statOnline(), this);
    for (Stat* stat : {m_wifi, m_ip, m_subnet, m_router, m_online})
        row->addWidget(stat);
    // Takes up the spare width, which keeps the figures at the left and pushes the traffic column
    // to the right edge.
    row->addStretch();

    auto* traffic = new QVBoxLayout;
    traffic->setSpacing(2);
    auto* title = plainLabel(uitexts::thisComputer(), this);
    title->setFont(captionFont());
    const QColor secondary = textColor(TextStyle::secondary, palette());
    setTextColor(*title, secondary);
    m_rates = plainLabel(this);
    m_totals = plainLabel(this);
    m_totals->setFont(captionFont());
    setTextColor(*m_totals, secondary);
    for (QLabel* label : {title, m_rates, m_totals}) {
        // This aligns the text within the label; the flag in addWidget places the label itself
        // within the column.
        label->setAlignment(Qt::AlignRight);
        traffic->addWidget(label, 0, Qt::AlignRight);
    }
    row->addLayout(traffic);
    layout->addLayout(row);

    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Sunken);
    m_strip = new RouterTrafficStrip(monitor, this);
    layout->addWidget(m_divider);
    layout->addWidget(m_strip);

    // Connected only after all widgets exist, since refresh() touches each of them. The call that
    // follows fills in the first values, as signals report only later changes.
    onMonitorChanges(monitor, this, MonitorChanges::all, [this] { refresh(); });
    refresh();
}

void NetworkHeader::refresh() {
    const std::optional<LocalNetwork>& network = m_monitor.network();
    // A network may be known while its name is missing or empty; both cases show the placeholder
    // with its help text.
    const bool hasName = network && network->ssid && !network->ssid->isEmpty();
    if (hasName)
        m_wifi->setValue(*network->ssid);
    else
        m_wifi->setValue(uitexts::nameHidden(), uitexts::wifiNameHelp());
    m_ip->setValue(network ? network->ip : uitexts::noValue());
    m_subnet->setValue(network ? network->cidr() : uitexts::noValue());
    // The gateway can be absent on its own, so this figure may lack a value while address and
    // subnet have theirs.
    m_router->setValue(network && network->gateway ? *network->gateway : uitexts::noValue());
    m_online->setValue(uitexts::onlineOf(m_monitor.onlineCount(), m_monitor.devices().size()));

    const UsageSnapshot& usage = m_monitor.usage();
    m_rates->setText(
        uitexts::thisComputerRates(formatRate(usage.downloadRate), formatRate(usage.uploadRate)));
    m_totals->setText(uitexts::sinceLaunch(formatBytes(usage.downloadedSinceLaunch),
                                           formatBytes(usage.uploadedSinceLaunch)));

    // Divider and strip are hidden together, and hidden widgets take no room in the layout, so no
    // stray line remains below the figures.
    const bool hasLinks = !m_monitor.routerLinks().isEmpty();
    m_divider->setVisible(hasLinks);
    m_strip->setVisible(hasLinks);
}

}  // namespace velmora
