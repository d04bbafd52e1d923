#include "ui/menubarview.h"

#include "model/addresses.h"
#include "model/devicekind.h"
#include "monitor/networkmonitor.h"
#include "platform/clock.h"
#include "ui/blockedbadge.h"
#include "ui/displayformatters.h"
#include "ui/elidedlabel.h"
#include "ui/monitorsignals.h"
#include "ui/symbols.h"
#include "ui/uistyle.h"
#include "ui/uitexts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* secondaryLabel(QWidget* parent, bool caption) {
    auto* label = plainLabel(parent);
    if (caption)
        label->setFont(captionFont());
    setTextColor(*label, textColor(TextStyle::secondary, parent->palette()));
    return label;
}

}  // namespace

MenuBarView::MenuBarView(NetworkMonitor& monitor, const Clock& clock, QWidget* parent)
    : QWidget(parent), m_monitor(monitor), m_clock(clock) {
    setFixedWidth(contentWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    m_title = plainLabel(this);
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    m_count = secondaryLabel(this, false);
    header->addWidget(m_title, 1);
    header->addWidget(m_count);
    layout->addLayout(header);
    layout->addWidget(divider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setMaximumHeight(listMaximumHeight);
    m_rows = new QWidget(m_scroll);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(6);
    m_rowsLayout->addStretch();
    m_scroll->setWidget(m_rows);
    layout->addWidget(m_scroll);
    layout->addWidget(divider(this));

    auto* footer = new QHBoxLayout;
    m_open = new QPushButton(uitexts::openApp(), this);
    m_refresh = new QToolButton(this);
    m_refresh->setIcon(symbolIcon(QStringLiteral("arrow.clockwise")));
    m_refresh->setToolTip(uitexts::scanNowHelp());
    m_quit = new QPushButton(uitexts::quit(), this);
    footer->addWidget(m_open);
    footer->addStretch();
    footer->addWidget(m_refresh);
    footer->addWidget(m_quit);
    layout->addLayout(footer);

    connect(m_open, &QPushButton::clicked, this, &MenuBarView::openMainWindowRequested);
    connect(m_quit, &QPushButton::clicked, this, &MenuBarView::quitRequested);
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_monitor.scan(); });
    onMonitorChanges(monitor, this, MonitorChanges::all, [this] { refresh(); });
    refresh();
}

void MenuBarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void MenuBarView::refresh() {
    // The scan button follows at once, so a second press never finds it enabled mid-scan.
    m_refresh->setEnabled(!m_monitor.isScanning());
    const std::optional<LocalNetwork>& network = m_monitor.network();
    const bool named = network && network->ssid && !network->ssid->isEmpty();
    m_title->setText(named ? *network->ssid : uitexts::appName());
    m_count->setText(uitexts::onlineCount(m_monitor.onlineCount()));
    // Rows cost widgets: a hidden window rebuilds them when it is shown.
    if (isVisible() || m_rowMACs.isEmpty())
        rebuildRows();
}

void MenuBarView::rebuildRows() {
    QList<Device> online;
    for (const Device& device : m_monitor.devices()) {
        if (device.isOnline())
            online.append(device);
    }
    sortDevicesByIPv4(online);

    while (m_rowsLayout->count() > 1) {
        QLayoutItem* item = m_rowsLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    m_rowMACs.clear();
    for (const Device& device : online) {
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, makeRow(device));
        m_rowMACs.append(device.mac);
    }
}

QWidget* MenuBarView::makeRow(const Device& device) {
    auto* row = new QWidget(m_rows);
    row->setObjectName(device.mac);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* symbol = plainLabel(row);
    symbol->setFixedWidth(18);
    symbol->setPixmap(symbolIcon(symbolName(device.effectiveKind())).pixmap(16, 16));
    layout->addWidget(symbol);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    lines->addWidget(new ElidedLabel(device.displayName(), row));
    QLabel* second = secondaryLabel(row, true);
    second->setText(uitexts::vendorAndAddress(device.vendorLabel(), device.ip));
    lines->addWidget(second);
    layout->addLayout(lines, 1);

    auto* badge = new BlockedBadge(m_monitor, m_clock, row);
    badge->setMAC(device.mac);
    layout->addWidget(badge);
    if (const std::optional<QDateTime> since = device.onlineSince()) {
        QLabel* connected = secondaryLabel(row, true);
        const double seconds = static_cast<double>(since->msecsTo(m_clock.now())) / 1000.0;
        connected->setText(formatDuration(seconds));
        layout->addWidget(connected);
    }
    return row;
}

}  // namespace velmora
