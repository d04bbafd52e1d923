#include "ui/menubarview.h"

#include "monitor/networkmonitor.h"
#include "platform/clock.h"
#include "ui/menubarrows.h"
#include "ui/symbols.h"
#include "ui/uistyle.h"
#include "ui/uitexts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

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
    layout->setContentsMargins(padding, padding, padding, padding);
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

    m_rows = new MenuBarRowModel(monitor, clock, this);
    m_delegate = new MenuBarRowDelegate(clock, this);
    m_list = new QListView(this);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Laid out anew when the width changes, as the second lines wrap to it.
    m_list->setResizeMode(QListView::Adjust);
    // A thousand rows are measured a hundred at a time between other events, never in one go.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(100);
    m_list->setSpacing(3);  // 6 between rows
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setMaximumHeight(listMaximumHeight);
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(m_rows);
    layout->addWidget(m_list);
    m_listEnd = divider(this);
    layout->addWidget(m_listEnd);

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

    connect(&monitor, &NetworkMonitor::networkChanged, this, &MenuBarView::refreshHeader);
    connect(&monitor, &NetworkMonitor::isScanningChanged, this, &MenuBarView::refreshHeader);
    connect(&monitor, &NetworkMonitor::devicesChanged, this, [this] {
        refreshHeader();
        refreshRows();
    });
    connect(&monitor, &NetworkMonitor::blockedMACsChanged, this, &MenuBarView::refreshBadges);
    connect(&monitor, &NetworkMonitor::blockInProgressChanged, this, &MenuBarView::refreshBadges);
    // A timed block's capsule counts down with the monitor's 3 s tick; without one on screen the
    // tick costs nothing here.
    connect(&monitor, &NetworkMonitor::usageChanged, this, [this] {
        if (isVisible() && m_rows->anyTimedBlock())
            m_list->viewport()->update();
    });
    m_spinnerTimer.setInterval(100);
    connect(&m_spinnerTimer, &QTimer::timeout, m_list->viewport(), qOverload<>(&QWidget::update));
    for (const auto rowsChanged :
         {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_rows, rowsChanged, this, &MenuBarView::fitListHeight);

    refresh();
}

QStringList MenuBarView::rowMACs() const {
    QStringList macs;
    for (const MenuBarRowModel::Row& row : m_rows->rows())
        macs.append(row.mac);
    return macs;
}

void MenuBarView::refresh() {
    refreshHeader();
    readRows();
}

void MenuBarView::setHeightLimit(int limit) {
    if (m_heightLimit == limit)
        return;
    m_heightLimit = limit;
    fitListHeight();
}

void MenuBarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void MenuBarView::refreshHeader() {
    // The scan button follows at once, so a second press never finds it enabled mid-scan.
    m_refresh->setEnabled(!m_monitor.isScanning());
    const std::optional<LocalNetwork>& network = m_monitor.network();
    const bool named = network && network->ssid && !network->ssid->isEmpty();
    m_title->setText(named ? *network->ssid : uitexts::appName());
    m_count->setText(uitexts::onlineCount(m_monitor.onlineCount()));
}

void MenuBarView::refreshRows() {
    // A hidden window reads the devices when it is shown.
    if (!isVisible() && !m_rows->rows().isEmpty())
        return;
    readRows();
}

void MenuBarView::readRows() {
    const int scrolled = m_list->verticalScrollBar()->value();
    m_rows->refresh();
    // An empty list never resets, yet the window must still lose the list's room.
    fitListHeight();
    m_list->verticalScrollBar()->setValue(scrolled);
    refreshBadges();
}

void MenuBarView::refreshBadges() {
    m_rows->refreshBadges();
    if (isVisible() && m_rows->anyBlockChanging()) {
        if (!m_spinnerTimer.isActive())
            m_spinnerTimer.start();
    } else {
        m_spinnerTimer.stop();
    }
}

void MenuBarView::fitListHeight() {
    const int spacing = m_list->spacing();
    // The list's width is the window's less its padding, also before it is first laid out.
    const int width = contentWidth - 2 * padding - 2 * spacing;
    int height = 0;
    for (int row = 0; row < m_rows->rowCount() && height <= listMaximumHeight; ++row)
        height += m_delegate->rowHeight(width, m_rows->index(row)) + 2 * spacing;
    // A scroll bar left over from a longer list would narrow the rows, wrap them taller than
    // measured here and so keep itself: a list that fits has none.
    m_list->setVerticalScrollBarPolicy(height > listMaximumHeight ? Qt::ScrollBarAsNeeded
                                                                  : Qt::ScrollBarAlwaysOff);
    m_list->setFixedHeight(std::min(height, listMaximumHeight));
    const bool shown = m_rows->rowCount() > 0;
    m_list->setVisible(shown);
    m_listEnd->setVisible(shown);
    if (shown && m_heightLimit) {
        layout()->invalidate();
        const int over = sizeHint().height() - *m_heightLimit;
        if (over > 0) {
            m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            m_list->setFixedHeight(std::max(0, m_list->maximumHeight() - over));
        }
    }
    // A window only grows with its layout: a shorter list would leave blank below.
    if (isWindow())
        adjustSize();
}

}  // namespace velmora
