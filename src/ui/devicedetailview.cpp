/*
 * Builds the inspector's widgets once and from then on refills them. A device arrives through
 * setDevice or, after a monitor signal, is looked up again by MAC, and the copy in m_device is
 * what the sections are drawn from, with usage, link figures and the save error read from the
 * monitor. Both ways end in refresh, which classifies the device, reads the clock and runs the
 * show methods. The text of the name field stays out of that path, so a republish can't overwrite
 * typing. Edits go to the monitor and are not written to m_device here; they come back with its
 * next change.
 */
#include "ui/devicedetailview.h"

#include "discovery/privatemac.h"
#include "model/addresses.h"
#include "monitor/networkmonitor.h"
#include "platform/clock.h"
#include "ui/devicelookup.h"
#include "ui/displayformatters.h"
#include "ui/formrows.h"
#include "ui/internetaccesssection.h"
#include "ui/monitorsignals.h"
#include "ui/statusdot.h"
#include "ui/symbols.h"
#include "ui/uistyle.h"
#include "ui/uitexts.h"
#include "ui/wrappingtext.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velmora {

namespace {

// The most sessions the history lists, counted from the newest; the number of connections and the
// total time online still cover all of them.
constexpr qsizetype historyLines = 30;
// The picker's entry for "no override"; the kinds follow with their index as data.
constexpr int automaticEntry = -1;

// Adding the content to the box's layout makes the box its parent, so rows created as children of
// the scroll content end up owned by their box and are shown and hidden with it.
QGroupBox* section(const QString& title, QWidget* content, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(content);
    return box;
}

// The division by 1000.0 keeps fractions: 1500 ms give 1.5 seconds. The result is negative when
// the second time lies before the first.
double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return from.msecsTo(to) / 1000.0;
}

QString dateTimeText(const QDateTime& date) {
    return dateTimeFormatter().format(date);
}

}  // namespace

// The monitor and the clock are kept as references and must outlive the view. Nothing about a
// device is filled in here: m_device is still empty, and the handlers below return early until
// setDevice has been called. The kind picker stays without entries until the first refresh.
DeviceDetailView::DeviceDetailView(NetworkMonitor& monitor, const Clock& clock, QWidget* parent)
    : QScrollArea(parent), m_monitor(monitor), m_clock(clock) {
    // The content takes the width of the viewport, so long names and notes wrap instead of making
    // the inspector scroll sideways.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);

    // Header: the kind's symbol, the name, maker and kind, and the connection state.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->setContentsMargins(0, 4, 0, 4);
    m_icon = plainLabel(content);
    // A fixed column, wider than the 34 pixel symbol drawn into it, keeps the name and the lines
    // below it in place when the symbol changes.
    m_icon->setFixedWidth(44);
    m_icon->setAlignment(Qt::AlignCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_name = new WrappingText(content);
    // Scaled from the view's own font, so the title keeps its proportion to the other text: 10
    // points become 12.5. The floating-point setter keeps that half point.
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    m_name->setFont(titleFont);
    m_subtitle = plainLabel(content);
    m_subtitle->setWordWrap(true);
    setTextColor(*m_subtitle, textColor(TextStyle::secondary, palette()));
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(4);
    m_statusDot = new StatusDot(7, content);
    m_status = plainLabel(content);
    m_status->setFont(captionFont());
    statusLine->addWidget(m_statusDot);
    statusLine->addWidget(m_status);
    // Takes the spare width, so the dot and its text stay together at the left edge.
    statusLine->addStretch();
    lines->addWidget(m_name);
    lines->addWidget(m_subtitle);
    lines->addLayout(statusLine);
    header->addWidget(m_icon);
    header->addLayout(lines, 1);
    layout->addLayout(header);

    m_internetAccess = new InternetAccessSection(monitor, clock, content);
    layout->addWidget(m_internetAccess);

    auto* customise = new QGroupBox(uitexts::customise(), content);
    auto* form = new QFormLayout(customise);
    m_nameField = new QLineEdit(customise);
    m_kindPicker = new QComboBox(customise);
    // Its longest entry would set the inspector's width.
    m_kindPicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_kindPicker->setMinimumContentsLength(10);
    form->addRow(plainLabel(uitexts::name(), customise), m_nameField);
    form->addRow(plainLabel(uitexts::type(), customise), m_kindPicker);
    // The text names a folder, which may hold anything.
    m_saveError = plainLabel(customise);
    styleNote(*m_saveError, statusRed());
    m_saveError->hide();
    form->addRow(m_saveError);
    layout->addWidget(customise);
    // Stored on Return only: leaving the field is no request to rename.
    connect(m_nameField, &QLineEdit::returnPressed, this, [this] {
        // Handed over as typed, an empty text included; nothing is trimmed or checked here. The
        // MAC is read when Return is pressed, so the name goes to the device shown at that moment.
        if (m_device)
            m_monitor.setCustomName(m_device->mac, m_nameField->text());
    });
    // A choice republishes the device at once, and the refresh sets the picker again; the
    // picker itself is never rebuilt, as it is the sender.
    connect(m_kindPicker, &QComboBox::activated, this, [this](int index) {
        if (!m_device)
            return;
        // The picker's index can't be used itself, as the automatic entry and the separator come
        // before the kinds. The entry's data is -1 or a position in allDeviceKinds: the first kind
        // sits at index 2 and carries 0. The automatic entry turns into nullopt, which stands for
        // no override.
        const int kind = m_kindPicker->itemData(index).toInt();
        m_monitor.setKindOverride(
            kind == automaticEntry ? std::nullopt : std::optional<DeviceKind>(allDeviceKinds[kind]),
            m_device->mac);
    });

    m_connection = new FormRows(content);
    layout->addWidget(section(uitexts::connection(), m_connection, content));
    m_identity = new FormRows(content);
    layout->addWidget(section(uitexts::identity(), m_identity, content));

    // Not made by section(): its title changes with the source of the figures, so the box is kept
    // as a member, and it holds a note below the rows.
    m_usageSection = new QGroupBox(content);
    auto* usageLayout = new QVBoxLayout(m_usageSection);
    m_usage = new FormRows(m_usageSection);
    m_usageNote = plainLabel(m_usageSection);
    styleNote(*m_usageNote, textColor(TextStyle::secondary, palette()));
    usageLayout->addWidget(m_usage);
    usageLayout->addWidget(m_usageNote);
    layout->addWidget(m_usageSection);

    m_history = new FormRows(content);
    layout->addWidget(section(uitexts::connectionHistory(), m_history, content));
    // Takes the height left over in a tall window, so the groups stay at the top instead of being
    // spread apart.
    layout->addStretch();
    // The scroll area takes ownership of the content here. It comes after the layout has been
    // filled, so the content's size is known when it is put in place.
    setWidget(content);

    // The view is the receiver as well as the owner of what the lambda touches.
    onMonitorChanges(monitor, this, MonitorChanges::all, [this] {
        if (!m_device)
            return;
        // A device the monitor no longer lists keeps its last known value, and the refresh still
        // runs, so the durations and the save error stay up to date. The value is copied because
        // the pointer is good only until the next publish.
        if (const Device* current = publishedDevice(m_monitor, m_device->mac))
            m_device = *current;
        refresh();
    });
}

void DeviceDetailView::setDevice(const Device& device) {
    // Compared before m_device is overwritten, as the two MACs would be equal afterwards; the
    // first device ever shown counts as another one too. resetName reads m_device, so it has to
    // follow the assignment. For the same MAC both the typed text and the scroll position stay.
    const bool otherDevice = !m_device || m_device->mac != device.mac;
    m_device = device;
    if (otherDevice) {
        resetName();
        verticalScrollBar()->setValue(0);
    }
    m_internetAccess->setDevice(device);
    refresh();
}

void DeviceDetailView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // A window brought back from the taskbar is no new appearance: the text being typed stays.
    if (!event->spontaneous())
        resetName();
}

// Puts in the custom name only. A device without one gets an empty field, in which the placeholder
// set by showHeader shows its display name.
void DeviceDetailView::resetName() {
    m_nameField->setText(m_device ? m_device->customName.value_or(QString()) : QString());
}

// Redraws everything from m_device except the text in the name field. The classification is made
// once, so the header, the picker and the identity rows agree, and the time is read once, so the
// current connection and the total time online are measured to the same instant.
void DeviceDetailView::refresh() {
    if (!m_device)
        return;
    m_internetAccess->setDevice(*m_device);
    const DeviceClassification classification = DeviceClassifier::classify(*m_device);
    const QDateTime now = m_clock.now();
    showHeader(classification);
    showKindPicker(classification);
    // This belongs to the monitor, not to the device, so the note shows for whichever device is
    // open. It vanishes on the first refresh after the error is gone.
    const std::optional<QString>& saveError = m_monitor.saveError();
    m_saveError->setText(saveError.value_or(QString()));
    m_saveError->setVisible(saveError.has_value());
    showConnection(now);
    showIdentity(classification);
    showUsage();
    showHistory();
}

void DeviceDetailView::showHeader(const DeviceClassification& classification) {
    const Device& device = *m_device;
    // The user's choice wins over the classifier. The picker's automatic entry is given the
    // classifier's kind instead, so the two can differ while an override is set.
    const DeviceKind kind = device.kindOverride.value_or(classification.kind);
    m_icon->setPixmap(symbolIcon(symbolName(kind)).pixmap(34, 34));
    m_name->setText(device.displayName());
    m_subtitle->setText(device.vendorLabel() + uitexts::subtitleSeparator() + device.kindLabel());
    const bool online = device.isOnline();
    m_statusDot->setColor(online ? statusGreen() : textColor(TextStyle::secondary, palette()));
    m_status->setText(online ? uitexts::connected() : uitexts::notConnected());
    m_nameField->setPlaceholderText(device.displayName());
}

void DeviceDetailView::showKindPicker(const DeviceClassification& classification) {
    // Adding entries and setting the index would emit currentIndexChanged on each refresh; the
    // blocker holds that back. The monitor is told of a choice through activated, which Qt emits
    // for the user's own selection.
    const QSignalBlocker blocker(m_kindPicker);
    // True on the first refresh only. The automatic entry takes index 0 and the separator index 1,
    // so the kind at position i in allDeviceKinds lands at index i + 2 and carries i as its data.
    if (m_kindPicker->count() == 0) {
        m_kindPicker->addItem(QString(), automaticEntry);
        m_kindPicker->insertSeparator(1);
        for (std::size_t i = 0; i < allDeviceKinds.size(); ++i)
            m_kindPicker->addItem(symbolIcon(symbolName(allDeviceKinds[i])),
                                  displayName(allDeviceKinds[i]), static_cast<int>(i));
    }
    // The automatic entry names the classifier's kind, never the override.
    m_kindPicker->setItemText(0, uitexts::automaticKind(displayName(classification.kind)));
    // Index 0 is the automatic entry, used without an override. Otherwise the enum's numeric value
    // is searched among data that hold positions in allDeviceKinds, so that array must list the
    // kinds in the enum's order, starting at 0. A kind with no entry would give -1, which leaves
    // the picker without a selection.
    int current = 0;
    if (m_device->kindOverride)
        current = m_kindPicker->findData(static_cast<int>(*m_device->kindOverride));
    m_kindPicker->setCurrentIndex(current);
}

void DeviceDetailView::showConnection(const QDateTime& now) {
    const Device& device = *m_device;
    QList<FormRow> rows;
    // Without a start time both rows are left out, so the list is two rows shorter for such a
    // device.
    if (const std::optional<QDateTime> since = device.onlineSince()) {
        rows.append({uitexts::connectedSinceLabel(), dateTimeText(*since), {}});
        rows.append({uitexts::connectedFor(), formatDuration(secondsBetween(*since, now)), {}});
    }
    rows.append({uitexts::firstSeen(), dateTimeText(device.firstSeen), {}});
    rows.append({uitexts::lastSeenLabel(), dateTimeText(device.lastSeen), {}});
    // Counts each stored session, one still open included.
    rows.append({uitexts::timesConnected(), QString::number(device.sessions.size()), {}});
    rows.append({uitexts::totalTimeOnline(), formatDuration(totalTimeOnline(device, now)), {}});
    m_connection->setRows(rows);
}

void DeviceDetailView::showIdentity(const DeviceClassification& classification) {
    const Device& device = *m_device;
    const bool isPrivate = isPrivateMAC(device.mac);
    QList<FormRow> rows;
    // Text that doesn't parse as an IPv4 address, an empty one included, is replaced by the
    // placeholder, as in the table's address column.
    rows.append({uitexts::ipAddress(), parseIPv4(device.ip) ? device.ip : uitexts::noValue(), {}});
    rows.append({uitexts::macAddress(),
                 device.mac + (isPrivate ? uitexts::privateSuffix() : QString()),
                 {}});
    // A known vendor is shown even for a private MAC. Only when there is none does the kind of
    // address decide which explanation stands in its place.
    rows.append({uitexts::manufacturer(),
                 device.vendor ? *device.vendor
                 : isPrivate   ? uitexts::hiddenByPrivateAddress()
                               : uitexts::notInRegistry(),
                 {}});
    // The raw identifier is shown in either case; a name the classifier found for it is added, not
    // put in its place.
    if (device.model) {
        rows.append({uitexts::model(),
                     classification.modelName
                         ? uitexts::modelWithIdentifier(*classification.modelName, *device.model)
                         : *device.model,
                     {}});
    }
    // The pointers lead into m_device, which stays unchanged while the rows are built. They are
    // never null; it is the optional behind each that may be empty, so *name tests it and **name
    // reads its text.
    const std::pair<QString, const std::optional<QString>*> names[] = {
        {uitexts::hostNameDNS(), &device.hostname},
        {uitexts::bonjourHost(), &device.bonjourHost},
        {uitexts::bonjourName(), &device.bonjourName},
        {uitexts::windowsName(), &device.netbiosName},
        {uitexts::nameOnRouter(), &device.routerName},
    };
    for (const auto& [label, name] : names) {
        if (*name)
            rows.append({label, **name, {}});
    }
    if (!device.services.isEmpty()) {
        QStringList shown;
        for (const QString& service : device.services)
            shown.append(serviceName(service));
        rows.append({uitexts::services(), uitexts::serviceList(shown), {}});
    }
    m_identity->setRows(rows);
}

// Picks the first source that applies: this computer's own counters, then the router's figures for
// the device, then those of the link it is on, and last a hint with no figures. A device with
// figures of its own is therefore never shown the link's.
void DeviceDetailView::showUsage() {
    const Device& device = *m_device;
    QList<FormRow> rows;
    QString title;
    QString note;
    if (device.isThisMac) {
        const UsageSnapshot& usage = m_monitor.usage();
        title = uitexts::usageThisComputer();
        rows = {{uitexts::downloadNow(), formatRate(usage.downloadRate), {}},
                {uitexts::uploadNow(), formatRate(usage.uploadRate), {}},
                {uitexts::downloadedToday(), formatBytes(usage.downloadedToday), {}},
                {uitexts::uploadedToday(), formatBytes(usage.uploadedToday), {}}};
    } else if (device.routerUsage) {
        // Each figure is optional and gets a row only when there is one. With none of them the
        // rows are hidden, while the title and the note stay.
        const RouterDeviceUsage& usage = *device.routerUsage;
        title = uitexts::usageThisDevice();
        if (usage.downloadRate)
            rows.append({uitexts::downloadNow(), formatRate(*usage.downloadRate), {}});
        if (usage.uploadRate)
            rows.append({uitexts::uploadNow(), formatRate(*usage.uploadRate), {}});
        if (usage.downloaded)
            rows.append({uitexts::totalDownloaded(), formatBytes(*usage.downloaded), {}});
        if (usage.uploaded)
            rows.append({uitexts::totalUploaded(), formatBytes(*usage.uploaded), {}});
        note = uitexts::deviceCountsOwnTraffic();
    } else if (const std::optional<RouterLinkUsage> link = m_monitor.linkUsage(device)) {
        // The link's figures cover all the devices on it, so the labels and the note depend on how
        // many are online. With 3 devices the rates are labelled as shared and the note gives the
        // number; with 1, or a count of 0, the plain labels and the note for a single device are
        // used.
        const int devices = m_monitor.onlineDeviceCount(link->id());
        const bool shared = devices >= 2;
        title = uitexts::usageFromRouter();
        // Directions are seen from the devices: bytes sent to them appear as downloaded, bytes
        // coming from them as uploaded.
        rows = {{uitexts::connectedVia(), link->link.name, {}},
                {uitexts::devicesOnConnection(), QString::number(devices), {}},
                {shared ? uitexts::sharedDownloadNow() : uitexts::downloadNow(),
                 formatRate(link->downloadRate),
                 {}},
                {shared ? uitexts::sharedUploadNow() : uitexts::uploadNow(),
                 formatRate(link->uploadRate),
                 {}},
                {uitexts::totalDownloaded(), formatBytes(link->link.bytesToDevices), {}},
                {uitexts::totalUploaded(), formatBytes(link->link.bytesFromDevices), {}}};
        note = shared ? uitexts::sharedLink(devices) : uitexts::onlyDeviceOnLink();
    } else {
        title = uitexts::usage();
        note = uitexts::usageNeedsSignIn();
    }
    m_usageSection->setTitle(title);
    m_usage->setRows(rows);
    // Empty parts are hidden so they take no space: this computer has rows but no note, and the
    // last case above has a note but no rows.
    m_usage->setVisible(!rows.isEmpty());
    m_usageNote->setText(note);
    m_usageNote->setVisible(!note.isEmpty());
}

void DeviceDetailView::showHistory() {
    const QList<ConnectionSession>& sessions = m_device->sessions;
    const QColor secondary = textColor(TextStyle::secondary, palette());
    QList<FormRow> rows;
    // Runs from the back, as the list is taken to hold the oldest session first. With 45 sessions
    // i goes from 44 down to 15, which makes 30 rows. The index is signed, so an empty list starts
    // at -1 and the loop ends at once.
    for (qsizetype i = sessions.size() - 1; i >= 0 && rows.size() < historyLines; --i) {
        const ConnectionSession& session = sessions[i];
        // A session without an end is still running: it shows the word for now, in green, instead
        // of a duration.
        if (session.end)
            rows.append({dateTimeText(session.start),
                         formatDuration(secondsBetween(session.start, *session.end)), secondary});
        else
            rows.append({dateTimeText(session.start), uitexts::now(), statusGreen()});
    }
    m_history->setRows(rows);
}

// A plain sum, so overlapping sessions would count twice. A closed session of 60 seconds and an
// open one begun 30 seconds before now give 90; no sessions give 0. The caller passes the time, so
// the result doesn't depend on a clock of its own.
double DeviceDetailView::totalTimeOnline(const Device& device, const QDateTime& now) {
    double seconds = 0;
    for (const ConnectionSession& session : device.sessions)
        seconds += secondsBetween(session.start, session.end.value_or(now));
    return seconds;
}

QString DeviceDetailView::serviceName(const QString& serviceType) {
    return uitexts::serviceName(serviceType);
}

}  // namespace velmora
