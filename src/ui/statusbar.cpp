/*
 * Lays out a bar with a scan spinner, the monitor's status, two error messages and the time of the
 * last scan. The constructor creates the widgets once and registers refresh() for monitor changes
 * other than usage; refresh() then reads everything from the monitor again, so the bar keeps no
 * copy of its state beyond the label texts.
 */
#include "ui/statusbar.h"

#include "monitor/networkmonitor.h"
#include "ui/displayformatters.h"
#include "ui/monitorsignals.h"
#include "ui/spinner.h"
#include "ui/uistyle.h"
#include "ui/uitexts.h"

#include <QHBoxLayout>
#include <QLabel>

namespace velmora {

StatusBar::StatusBar(const NetworkMonitor& monitor, QWidget* parent)
    : QWidget(parent), m_monitor(monitor) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 5, 12, 5);
    m_spinner = new Spinner(10, this);
    m_status = plainLabel(this);
    m_error = plainLabel(this);
    m_saveError = plainLabel(this);
    m_lastScan = plainLabel(this);
    const QColor secondary = textColor(TextStyle::secondary, palette());
    for (QLabel* label : {m_status, m_error, m_saveError, m_lastScan}) {
        label->setFont(captionFont());
        setTextColor(*label, secondary);
    }
    // The save error names a folder, which may hold anything.
    m_saveError->setTextFormat(Qt::PlainText);
    // Must follow the loop above, whose secondary colour it replaces for the errors.
    for (QLabel* error : {m_error, m_saveError}) {
        setTextColor(*error, statusRed());
        // One line: a long error is cut by the layout rather than growing the bar.
        error->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    row->addWidget(m_spinner);
    row->addWidget(m_status);
    // The errors take the free width while they show; the stretch takes it otherwise.
    row->addWidget(m_error, 1);
    // Both errors can show at once; their equal stretch factors then share the free width between
    // them.
    row->addWidget(m_saveError, 1);
    row->addStretch();
    row->addWidget(m_lastScan);

    onMonitorChanges(monitor, this, MonitorChanges::allButUsage, [this] { refresh(); });
    refresh();
}

// Takes the interval from the monitor's own timer conversion rather than from the raw setting,
// then drops fractions: 2.5 seconds is shown as 2.
qint64 StatusBar::shownScanInterval(double scanInterval) {
    return std::chrono::duration_cast<std::chrono::seconds>(
               NetworkMonitor::scanTimerInterval(scanInterval))
        .count();
}

void StatusBar::refresh() {
    m_spinner->setVisible(m_monitor.isScanning());
    m_status->setText(m_monitor.status());
    // A missing error both empties and hides its label, so no old message stays behind in it. The
    // last scan label below is only hidden and keeps its text.
    const std::optional<QString>& error = m_monitor.blockError();
    m_error->setText(error ? uitexts::statusBlockError(*error) : QString());
    m_error->setVisible(error.has_value());
    const std::optional<QString>& saveError = m_monitor.saveError();
    m_saveError->setText(saveError ? uitexts::statusBlockError(*saveError) : QString());
    m_saveError->setVisible(saveError.has_value());
    const std::optional<QDateTime>& lastScan = m_monitor.lastScan();
    m_lastScan->setVisible(lastScan.has_value());
    if (lastScan)
        m_lastScan->setText(uitexts::lastScanEvery(timeFormatter().format(*lastScan),
                                                   shownScanInterval(m_monitor.scanInterval())));
}

}  // namespace velmora
