/*
 * Shows one cell per router link in a row, between a title and the time of the router's last
 * update. The constructor builds the fixed parts once and registers refresh() with the monitor;
 * after that, refresh() reads the links, matches the number of cells to them and rewrites each
 * cell by position. refresh() reaches the content through widget() and inserts into m_row, so both
 * must be in place before its first call.
 */
#include "ui/routertrafficstrip.h"

#include "monitor/networkmonitor.h"
#include "ui/displayformatters.h"
#include "ui/monitorsignals.h"
#include "ui/symbols.h"
#include "ui/uistyle.h"
#include "ui/uitexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velmora {

// Holds labels that are created once; fill() overwrites all of their contents, so a cell can pass
// from one link to another.
class RouterTrafficStrip::LinkCell : public QWidget {
public:
    explicit LinkCell(QWidget* parent) : QWidget(parent) {
        setToolTip(uitexts::linkHelp());
        const QColor secondary = textColor(TextStyle::secondary, palette());
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(1);
        auto* first = new QHBoxLayout;
        first->setSpacing(4);
        icon = plainLabel(this);
        name = plainLabel(this);
        QFont nameFont = captionFont();
        nameFont.setWeight(QFont::Medium);
        name->setFont(nameFont);
        count = plainLabel(this);
        count->setFont(captionFont());
        setTextColor(*count, secondary);
        first->addWidget(icon);
        first->addWidget(name);
        first->addWidget(count);
        first->addStretch();
        figures = plainLabel(this);
        figures->setFont(captionFont());
        setTextColor(*figures, secondary);
        layout->addLayout(first);
        layout->addWidget(figures);
    }

    // The rates come from the usage record and the byte counts from the link inside it. The device
    // count is passed in separately by refresh(), which asks the monitor for it by link id.
    void fill(const RouterLinkUsage& usage, int devices) {
        icon->setPixmap(symbolIcon(usage.link.isWiFi ? QStringLiteral("wifi")
                                                     : QStringLiteral("cable.connector"))
                            .pixmap(12, 12));
        name->setText(usage.link.name);
        count->setText(uitexts::linkDeviceCount(devices));
        figures->setText(uitexts::linkFigures(
            formatRate(usage.downloadRate), formatRate(usage.uploadRate),
            formatBytes(usage.link.bytesToDevices), formatBytes(usage.link.bytesFromDevices)));
    }

    QLabel* icon;
    QLabel* name;
    QLabel* count;
    QLabel* figures;
};

RouterTrafficStrip::RouterTrafficStrip(const NetworkMonitor& monitor, QWidget* parent)
    : QScrollArea(parent), m_monitor(monitor) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the content follow the viewport's width, so the trailing stretch takes the spare room,
    // and grow as cells are added later.
    setWidgetResizable(true);

    auto* content = new QWidget(this);
    m_row = new QHBoxLayout(content);
    m_row->setContentsMargins(16, 6, 16, 6);
    m_row->setSpacing(20);
    auto* title = plainLabel(content);
    QFont titleFont = captionFont();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setText(uitexts::routerTraffic());
    setTextColor(*title, textColor(TextStyle::secondary, palette()));
    auto* titleIcon = plainLabel(content);
    titleIcon->setPixmap(symbolIcon(QStringLiteral("wifi.router")).pixmap(14, 14));
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    titleRow->addWidget(titleIcon);
    titleRow->addWidget(title);
    m_row->addLayout(titleRow);
    m_updated = plainLabel(content);
    m_updated->setFont(caption2Font());
    setTextColor(*m_updated, textColor(TextStyle::tertiary, palette()));
    m_row->addWidget(m_updated);
    m_row->addStretch();
    setWidget(content);

    onMonitorChanges(monitor, this, MonitorChanges::all, [this] { refresh(); });
    refresh();
}

// Reads the labels back, so the result is the text the last fill() wrote.
QString RouterTrafficStrip::cellTitle(const LinkCell& cell) {
    return cell.name->text() + QLatin1Char(' ') + cell.count->text();
}

QString RouterTrafficStrip::cellFigures(const LinkCell& cell) {
    return cell.figures->text();
}

// Cells belong to positions, not to links: when links A, B, C become A, C, the third cell is
// deleted and the second is refilled from B to C. Deleting a cell also removes it from m_row,
// which keeps the layout indexes in step with m_cells.
void RouterTrafficStrip::refresh() {
    const QList<RouterLinkUsage>& links = m_monitor.routerLinks();
    // Cells are kept and refilled: the strip changes on every usage tick.
    while (m_cells.size() > links.size())
        delete m_cells.takeLast();
    // Layout index 0 is the title row, so with two cells present the next goes in at 1 + 2 = 3.
    // The cell is appended to m_cells only afterwards, because the list's size supplies that
    // index.
    while (m_cells.size() < links.size()) {
        auto* cell = new LinkCell(widget());
        // After the title and the cells before it, ahead of the "updated" text.
        m_row->insertWidget(1 + static_cast<int>(m_cells.size()), cell);
        m_cells.append(cell);
    }
    for (qsizetype i = 0; i < links.size(); ++i)
        m_cells[i]->fill(links[i], m_monitor.onlineDeviceCount(links[i].id()));

    const std::optional<QDateTime>& updated = m_monitor.routerLastUpdate();
    m_updated->setVisible(updated.has_value());
    if (updated)
        m_updated->setText(uitexts::routerUpdated(timeFormatter().format(*updated)));
    // Comes last so that the height reflects the cells and text just set; with no vertical scroll
    // bar, a row taller than the strip would be cut off.
    setFixedHeight(widget()->sizeHint().height());
}

}  // namespace velmora
