/*
 * Builds the main window and keeps its selection steady while the table's rows change. The
 * selected device is held as a MAC in m_selection, not as a row, since a reset or a filter change
 * replaces the rows. Such changes run between rememberView() and restoreView(), which share
 * m_restoring and the saved scroll position and end by refreshing the inspector. A user's click
 * goes the other way, from the table through takeSelectionFromTable() to m_selection and the
 * inspector. Monitor signals drive the title, the scan controls and the spinner timer.
 */
#include "ui/contentview.h"

#include "monitor/networkmonitor.h"
#include "ui/blockmenuitems.h"
#include "ui/devicedelegate.h"
#include "ui/devicedetailview.h"
#include "ui/devicefiltermodel.h"
#include "ui/devicelookup.h"
#include "ui/devicetablemodel.h"
#include "ui/networkheader.h"
#include "ui/spinner.h"
#include "ui/statusbar.h"
#include "ui/symbols.h"
#include "ui/uistyle.h"
#include "ui/uitexts.h"

#include <QClipboard>
#include <QDockWidget>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace velmora {

namespace {

const QString onlineOnlyKey = QStringLiteral("onlineOnly");

struct ColumnWidth {
    int minimum;
    int ideal;
};

// By column, in the model's order.
constexpr ColumnWidth columnWidths[DeviceTableModel::columns] = {
    {200, 260}, {80, 110},  {80, 110}, {70, 85},  {90, 150},
    {90, 105},  {140, 160}, {90, 150}, {90, 150},
};

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The page shown while no published device is selected; the stretches above and below keep its
// three labels in the middle.
QWidget* emptyInspector(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* icon = plainLabel(page);
    icon->setPixmap(symbolIcon(QStringLiteral("wifi")).pixmap(40, 40));
    auto* title = plainLabel(uitexts::noDeviceSelected(), page);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto* description = plainLabel(uitexts::noDeviceSelectedHelp(), page);
    description->setWordWrap(true);
    setTextColor(*description, textColor(TextStyle::secondary, page->palette()));
    for (QLabel* label : {icon, title, description}) {
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    layout->addStretch();
    return page;
}

}  // namespace

ContentView::ContentView(NetworkMonitor& monitor, const Clock& clock, QWidget* parent)
    : QMainWindow(parent), m_monitor(monitor), m_clock(clock) {
    setMinimumSize(960, 520);
    resize(1200, 700);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new NetworkHeader(monitor, central);
    m_table = new QTableView(central);
    m_statusBar = new StatusBar(monitor, central);
    layout->addWidget(m_header);
    layout->addWidget(divider(central));
    layout->addWidget(m_table, 1);
    layout->addWidget(divider(central));
    layout->addWidget(m_statusBar);
    setCentralWidget(central);

    // The toolbar comes last: it applies the stored filter at once, which runs through
    // restoreView() and needs the table, the models and the inspector, and it takes its details
    // action from the dock.
    buildTable();
    buildInspector();
    buildToolbar();

    connect(&monitor, &NetworkMonitor::networkChanged, this, &ContentView::refreshTitle);
    connect(&monitor, &NetworkMonitor::isScanningChanged, this, &ContentView::refreshScanning);
    connect(&monitor, &NetworkMonitor::blockInProgressChanged, this,
            &ContentView::refreshSpinnerTimer);
    // Ten repaints a second of the table's viewport; the delegate draws whatever spinner phase is
    // current at each.
    m_spinnerTimer.setInterval(100);
    connect(&m_spinnerTimer, &QTimer::timeout, m_table->viewport(), qOverload<>(&QWidget::update));
    refreshTitle();
    refreshScanning();
    refreshInspector();
}

ContentView::~ContentView() = default;

void ContentView::buildToolbar() {
    QToolBar* toolbar = addToolBar(QString());
    toolbar->setObjectName(QStringLiteral("mainToolbar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    m_onlineOnly = toolbar->addAction(symbolIcon(QStringLiteral("dot.radiowaves.left.and.right")),
                                      uitexts::onlineOnly());
    m_onlineOnly->setCheckable(true);
    m_onlineOnly->setToolTip(uitexts::onlineOnlyHelp());
    // The stored choice is applied before toggled is connected, so starting up does not write the
    // setting back; setOnlineOnly() therefore has to be called by hand.
    const bool onlineOnly = QSettings().value(onlineOnlyKey, false).toBool();
    m_onlineOnly->setChecked(onlineOnly);
    setOnlineOnly(onlineOnly);
    connect(m_onlineOnly, &QAction::toggled, this, [this](bool on) {
        QSettings().setValue(onlineOnlyKey, on);
        setOnlineOnly(on);
    });

    m_scan = toolbar->addAction(symbolIcon(QStringLiteral("arrow.clockwise")), uitexts::scanNow());
    m_scan->setToolTip(uitexts::scanNowHelp());
    connect(m_scan, &QAction::triggered, this, [this] { m_monitor.scan(); });
    // addWidget() returns the action that wraps the spinner; a toolbar widget is shown and hidden
    // through that action, as refreshScanning() does.
    m_scanSpinner = toolbar->addWidget(new Spinner(16, toolbar));

    QAction* details = m_dock->toggleViewAction();
    details->setText(uitexts::details());
    details->setIcon(symbolIcon(QStringLiteral("sidebar.right")));
    toolbar->addAction(details);

    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_search = new QLineEdit(toolbar);
    m_search->setPlaceholderText(uitexts::searchPrompt());
    m_search->setClearButtonEnabled(true);
    m_search->setMaximumWidth(260);
    toolbar->addWidget(m_search);
    // Filtering can remove the selected row, and the selection with it; the pair around
    // setSearch() keeps such a change from being taken for the user's.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        rememberView();
        m_filterModel->setSearch(text);
        restoreView();
    });
}

void ContentView::buildTable() {
    m_tableModel = new DeviceTableModel(m_monitor, m_clock, this);
    m_filterModel = new DeviceFilterModel(*m_tableModel, this);
    m_table->setModel(m_filterModel);
    m_table->setItemDelegate(new DeviceDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(DeviceDelegate::rowHeight());
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);

    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // No column is marked as sorted at first, matching m_sortColumn at -1; the signal is connected
    // further down, so this does not reach sortByHeader().
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setStretchLastSection(true);
    // The header has one minimum for every column: the smallest of the columns' minimums. Each
    // column's own is kept by undoing any resize below it, the user's drag and the stretch of
    // the last column in a narrow window alike.
    header->setMinimumSectionSize(columnWidths[DeviceTableModel::categoryColumn].minimum);
    for (int column = 0; column < DeviceTableModel::columns; ++column)
        header->resizeSection(column, columnWidths[column].ideal);
    // Resizing back emits sectionResized again, but with the minimum itself, which is not below
    // it, so the chain ends there: column 0 dragged to 150 returns to 200.
    connect(header, &QHeaderView::sectionResized, this, [header](int column, int, int size) {
        if (column >= 0 && column < DeviceTableModel::columns &&
            size < columnWidths[column].minimum)
            header->resizeSection(column, columnWidths[column].minimum);
    });
    connect(header, &QHeaderView::sortIndicatorChanged, this, &ContentView::sortByHeader);

    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ContentView::takeSelectionFromTable);
    // A reset drops the view's selection and can move its scroll position, so the position is
    // noted before it and both are put back after.
    connect(m_filterModel, &QAbstractItemModel::modelAboutToBeReset, this,
            &ContentView::rememberView);
    connect(m_filterModel, &QAbstractItemModel::modelReset, this, &ContentView::restoreView);
    // The menu is owned by the condition's variable and lives until exec() returns, so a chosen
    // action can still run; off the rows there is no menu.
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        if (std::unique_ptr<QMenu> menu = contextMenuAt(point))
            menu->exec(m_table->viewport()->mapToGlobal(point));
    });
}

void ContentView::buildInspector() {
    m_dock = new QDockWidget(this);
    m_dock->setObjectName(QStringLiteral("inspector"));
    // Closable alone keeps the panel from being moved or floated while leaving its toggle action
    // enabled.
    m_dock->setFeatures(QDockWidget::DockWidgetClosable);
    m_dock->setTitleBarWidget(new QWidget(m_dock));
    m_dock->setMinimumWidth(280);
    m_dock->setMaximumWidth(420);
    m_inspector = new QStackedWidget(m_dock);
    m_emptyState = emptyInspector(m_inspector);
    m_detail = new DeviceDetailView(m_monitor, m_clock, m_inspector);
    m_inspector->addWidget(m_emptyState);
    m_inspector->addWidget(m_detail);
    m_dock->setWidget(m_inspector);
    addDockWidget(Qt::RightDockWidgetArea, m_dock);
    resizeDocks({m_dock}, {320}, Qt::Horizontal);
}

QAction* ContentView::detailsAction() const {
    return m_dock->toggleViewAction();
}

bool ContentView::showsEmptyInspector() const {
    return m_inspector->currentWidget() == m_emptyState;
}

// Uses the network's name when there is one; no network, no SSID and an empty SSID all fall back
// to the app's name.
void ContentView::refreshTitle() {
    const std::optional<LocalNetwork>& network = m_monitor.network();
    const bool named = network && network->ssid && !network->ssid->isEmpty();
    setWindowTitle(named ? *network->ssid : uitexts::appName());
}

void ContentView::refreshScanning() {
    const bool scanning = m_monitor.isScanning();
    m_scan->setEnabled(!scanning);
    m_scan->setVisible(!scanning);
    m_scanSpinner->setVisible(scanning);
}

// A timer already running is left alone, since start() would begin its interval anew and put off
// the next frame whenever the set changes.
void ContentView::refreshSpinnerTimer() {
    if (m_monitor.blockInProgress().isEmpty())
        m_spinnerTimer.stop();
    else if (!m_spinnerTimer.isActive())
        m_spinnerTimer.start();
}

// Looks the device up afresh by MAC on each call, so no pointer to it is kept. A selected MAC that
// is no longer published shows the empty page, yet stays in m_selection, so a later refresh shows
// the device again once it is back.
void ContentView::refreshInspector() {
    const Device* device = m_selection ? publishedDevice(m_monitor, *m_selection) : nullptr;
    if (device)
        m_detail->setDevice(*device);
    m_inspector->setCurrentWidget(device ? static_cast<QWidget*>(m_detail) : m_emptyState);
}

void ContentView::select(const QString& mac) {
    m_selection = mac;
    restoreView();
}

// Selection changes made while rows are being replaced are ignored; without the guard, filtering
// out the selected device would clear m_selection.
void ContentView::takeSelectionFromTable() {
    if (m_restoring)
        return;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty())
        m_selection.reset();
    else
        m_selection = rows.first().data(DeviceTableModel::macRole).toString();
    refreshInspector();
}

// Must be followed by restoreView(): until then m_restoring stays set and the user's own selection
// changes are ignored.
void ContentView::rememberView() {
    m_restoring = true;
    m_savedScroll = m_table->verticalScrollBar()->value();
}

void ContentView::restoreView() {
    m_restoring = true;
    QItemSelectionModel* selection = m_table->selectionModel();
    // Cleared first, so that no row stays marked when the device has no row or the filter hides
    // it.
    selection->clearSelection();
    if (m_selection) {
        if (const std::optional<int> row = m_tableModel->rowOf(*m_selection)) {
            // The filter model gives an invalid index for a hidden row: nothing is marked, while
            // m_selection and the inspector keep the device.
            const QModelIndex index = m_filterModel->mapFromSource(m_tableModel->index(*row, 0));
            if (index.isValid())
                selection->select(index,
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    }
    // The view lays out new rows later; the scroll range must fit them before the position
    // goes back.
    m_table->doItemsLayout();
    m_table->verticalScrollBar()->setValue(m_savedScroll);
    m_restoring = false;
    refreshInspector();
}

void ContentView::setOnlineOnly(bool onlineOnly) {
    rememberView();
    m_filterModel->setOnlineOnly(onlineOnly);
    restoreView();
}

void ContentView::sortByHeader(int column, Qt::SortOrder order) {
    QHeaderView* header = m_table->horizontalHeader();
    if (!DeviceFilterModel::isSortable(column)) {
        // The column has no sort value: keep the previous order and its indicator.
        const QSignalBlocker blocker(header);
        // setSortIndicator() emits sortIndicatorChanged, which would call this method again; hence
        // the blocker. Before the first sort m_sortColumn is -1, which shows no indicator.
        header->setSortIndicator(m_sortColumn, m_sortOrder);
        return;
    }
    m_sortColumn = column;
    m_sortOrder = order;
    m_filterModel->sort(column, order);
}

std::unique_ptr<QMenu> ContentView::contextMenuAt(const QPoint& viewportPoint) {
    const QModelIndex index = m_table->indexAt(viewportPoint);
    if (!index.isValid())
        return nullptr;
    return contextMenu(index.data(DeviceTableModel::macRole).toString());
}

// The actions added here capture the MAC, not the device pointer, which is used only while the
// menu is built and could be outdated by the time an entry is chosen. An unpublished MAC still
// gets the copy and forget entries, without the block ones.
std::unique_ptr<QMenu> ContentView::contextMenu(const QString& mac) {
    auto menu = std::make_unique<QMenu>(this);
    if (const Device* device = publishedDevice(m_monitor, mac)) {
        if (BlockMenuItems::addTo(*menu, m_monitor, m_clock, *device))
            menu->addSeparator();
    }
    connect(menu->addAction(uitexts::copyIPAddress()), &QAction::triggered, this,
            [this, mac] { copyIPAddress(mac); });
    connect(menu->addAction(uitexts::copyMACAddress()), &QAction::triggered, this,
            [mac] { copyToPasteboard(mac); });
    menu->addSeparator();
    connect(menu->addAction(uitexts::forgetDevice()), &QAction::triggered, this,
            [this, mac] { m_monitor.forgetDevice(mac); });
    return menu;
}

// The address is looked up when the entry is chosen, so a changed IP is the one copied; a device
// gone by then leaves the clipboard as it was.
void ContentView::copyIPAddress(const QString& mac) {
    if (const Device* device = publishedDevice(m_monitor, mac))
        copyToPasteboard(device->ip);
}

void ContentView::copyToPasteboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

}  // namespace velmora
