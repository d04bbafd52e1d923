#include "ui/settingsview.h"

#include "model/appsupport.h"
#include "monitor/networkmonitor.h"
#include "platform/loginitem.h"
#include "router/stickerinfo.h"
#include "ui/monitorsignals.h"
#include "ui/spinner.h"
#include "ui/uistyle.h"
#include "ui/uitexts.h"
#include "ui/symbols.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// "Image files (*.png *.jpg …)" of every format this Qt reads.
QString imageFileFilter() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    return QStringLiteral("Images (%1)").arg(patterns.join(u' '));
}

QLabel* noteLabel(QWidget* parent) {
    auto* label = plainLabel(parent);
    label->setWordWrap(true);
    styleNote(*label, textColor(TextStyle::secondary, parent->palette()));
    label->hide();
    return label;
}

void showNote(QLabel& label, const std::optional<QString>& text) {
    label.setText(text.value_or(QString()));
    label.setVisible(text.has_value() && !text->isEmpty());
}

// A photo file's bytes, only from a regular file (a pipe or device would never end) and no more
// than the reader takes: one byte past its limit is enough for it to refuse the photo.
std::optional<QByteArray> readImageFile(const QString& path) {
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.read(maxStickerImageBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

}  // namespace

SettingsServices systemSettingsServices(LoginItem& loginItem) {
    SettingsServices services;
    services.chooseImageFile = [](QWidget* parent) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(parent, uitexts::choosePhotoMessage(),
                                                          QString(), imageFileFilter());
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    services.openFolder = [](const QString& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    services.readSticker = [](QByteArray image) { return lines(std::move(image)); };
    services.loginItem = &loginItem;
    return services;
}

SettingsView::SettingsView(NetworkMonitor& monitor, SettingsServices services, QWidget* parent)
    : QWidget(parent), m_monitor(monitor), m_services(std::move(services)) {
    setWindowTitle(uitexts::settingsTitle());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildSignInSection());
    layout->addWidget(buildLoginSection());
    layout->addWidget(buildScanningSection());
    layout->addStretch();

    onMonitorChanges(monitor, this, MonitorChanges::allButUsage, [this] { refreshFromMonitor(); });
    refreshFromMonitor();
    fitToContent();
}

bool SettingsView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A note shown or hidden, or another font: the content asks for other room.
    if (event->type() == QEvent::LayoutRequest)
        fitToContent();
    return handled;
}

void SettingsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitToContent();
}

void SettingsView::fitToContent() {
    // The notes wrap, so the height the content needs depends on the width. Qt gives a window
    // only its content's minimum height at no particular width, and the notes then squash the
    // fields: the height for the window's width is worked out here.
    QLayout* content = layout();
    content->activate();
    const int minimumWidth = content->totalMinimumSize().width();
    const int width = std::max(m_fitted.isValid() ? this->width() : preferredWidth, minimumWidth);
    const int height = content->hasHeightForWidth() ? content->totalHeightForWidth(width)
                                                    : content->totalSizeHint().height();
    // Also keeps a window the user made taller from being made too short.
    setMinimumSize(minimumWidth, height);
    // A window at the size it was last given follows its content, growing and shrinking.
    if (!m_fitted.isValid() || size() == m_fitted) {
        m_fitted = QSize(width, height);
        resize(m_fitted);
    }
}

SettingsView::~SettingsView() = default;

QWidget* SettingsView::buildSignInSection() {
    auto* section = new QGroupBox(uitexts::routerSignInSection(), this);
    auto* layout = new QVBoxLayout(section);
    auto* form = new QFormLayout;
    m_user = new QLineEdit(section);
    m_user->setPlaceholderText(uitexts::userNamePlaceholder());
    m_password = new QLineEdit(section);
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(plainLabel(uitexts::userName(), section), m_user);
    form->addRow(plainLabel(uitexts::password(), section), m_password);
    layout->addLayout(form);

    auto* stickerRow = new QHBoxLayout;
    m_stickerMenu = new QToolButton(section);
    m_stickerMenu->setText(uitexts::scanRouterSticker());
    m_stickerMenu->setIcon(symbolIcon(QStringLiteral("text.viewfinder")));
    m_stickerMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_stickerMenu->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_stickerMenu);
    menu->addAction(uitexts::choosePhoto(), this, &SettingsView::chooseStickerPhoto);
    menu->addAction(uitexts::pasteImage(), this, &SettingsView::pasteStickerImage);
    m_stickerMenu->setMenu(menu);
    m_stickerSpinner = new Spinner(14, section);
    m_stickerSpinner->hide();
    stickerRow->addWidget(m_stickerMenu);
    stickerRow->addWidget(m_stickerSpinner);
    stickerRow->addStretch();
    layout->addLayout(stickerRow);
    m_stickerNote = noteLabel(section);
    layout->addWidget(m_stickerNote);

    auto* buttons = new QHBoxLayout;
    m_save = new QPushButton(uitexts::save(), section);
    m_test = new QPushButton(uitexts::testConnection(), section);
    m_routerSpinner = new Spinner(14, section);
    m_routerSpinner->hide();
    buttons->addWidget(m_save);
    buttons->addWidget(m_test);
    buttons->addWidget(m_routerSpinner);
    buttons->addStretch();
    layout->addLayout(buttons);
    m_routerStatus = noteLabel(section);
    layout->addWidget(m_routerStatus);
    m_footer = noteLabel(section);
    layout->addWidget(m_footer);

    connect(m_save, &QPushButton::clicked, this, &SettingsView::saveSignIn);
    connect(m_test, &QPushButton::clicked, this, &SettingsView::testConnection);
    connect(m_user, &QLineEdit::textChanged, this, &SettingsView::refreshTestButton);
    connect(m_password, &QLineEdit::textChanged, this, &SettingsView::refreshTestButton);
    return section;
}

QWidget* SettingsView::buildLoginSection() {
    auto* section = new QGroupBox(this);
    auto* layout = new QVBoxLayout(section);
    m_launchAtLogin = new QCheckBox(uitexts::startAtLogin(), section);
    m_launchAtLogin->setChecked(m_services.loginItem && m_services.loginItem->isEnabled());
    m_launchAtLogin->setEnabled(m_services.loginItem != nullptr);
    m_loginNote = noteLabel(section);
    QLabel* footer = noteLabel(section);
    showNote(*footer, uitexts::loginItemFooter());
    layout->addWidget(m_launchAtLogin);
    layout->addWidget(m_loginNote);
    layout->addWidget(footer);
    connect(m_launchAtLogin, &QCheckBox::clicked, this, &SettingsView::setLaunchAtLogin);
    return section;
}

QWidget* SettingsView::buildScanningSection() {
    auto* section = new QGroupBox(uitexts::scanningSection(), this);
    auto* form = new QFormLayout(section);
    m_interval = new QComboBox(section);
    for (const uitexts::ScanIntervalChoice& choice : uitexts::scanIntervalChoices())
        m_interval->addItem(choice.label, choice.seconds);
    // Only the user's choice writes: the monitor replaces its scan timer on every assignment.
    connect(m_interval, &QComboBox::activated, this, [this](int index) {
        m_monitor.setScanInterval(m_interval->itemData(index).toDouble());
    });
    form->addRow(plainLabel(uitexts::scanEvery(), section), m_interval);

    auto* vendors = new QHBoxLayout;
    m_vendorCount = plainLabel(section);
    setTextColor(*m_vendorCount, textColor(TextStyle::secondary, palette()));
    auto* update = new QPushButton(uitexts::updateNow(), section);
    connect(update, &QPushButton::clicked, this, [this] { m_monitor.reloadVendors(); });
    vendors->addWidget(m_vendorCount);
    vendors->addStretch();
    vendors->addWidget(update);
    form->addRow(plainLabel(uitexts::manufacturerDatabase(), section), vendors);

    m_dataFolder = new QPushButton(uitexts::showInFileManager(), section);
    connect(m_dataFolder, &QPushButton::clicked, this, [this] {
        if (m_services.openFolder)
            m_services.openFolder(appSupportDirectory());
    });
    form->addRow(plainLabel(uitexts::dataFolder(), section), m_dataFolder);
    return section;
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Also sent when the window comes back from being minimised: edits must survive that.
    if (!m_prefilled) {
        m_prefilled = true;
        prefillSignIn();
    }
}

void SettingsView::closeEvent(QCloseEvent* event) {
    // Reads still running belong to this opening; their results are dropped.
    ++m_opening;
    m_prefilled = false;
    m_stickerReads = 0;
    m_stickerSpinner->hide();
    QWidget::closeEvent(event);
}

void SettingsView::prefillSignIn() {
    // Edits from here on are the user's and win over the keyring's late answer.
    m_user->setModified(false);
    m_password->setModified(false);
    runPrefill(QPointer<SettingsView>(this), m_opening, m_monitor.readStoredSignIn());
}

// The keyring answers off the main thread, perhaps after an unlock prompt: the window stays
// usable meanwhile, and what the user typed by then is not overwritten.
QCoro::Task<> SettingsView::runPrefill(QPointer<SettingsView> view, int opening,
                                       QCoro::Task<std::optional<RouterSignIn>> reading) {
    const std::optional<RouterSignIn> stored = co_await std::move(reading);
    if (!view || view->m_opening != opening || !stored)
        co_return;
    if (!view->m_user->isModified() && !view->m_password->isModified()) {
        view->m_user->setText(stored->user);
        view->m_password->setText(stored->password);
    }
}

void SettingsView::refreshFromMonitor() {
    showNote(*m_routerStatus, m_monitor.routerStatus());
    m_routerSpinner->setVisible(m_monitor.routerBusy());
    refreshTestButton();
    const std::optional<LocalNetwork>& network = m_monitor.network();
    const QString gateway = network && network->gateway ? *network->gateway : uitexts::theRouter();
    showNote(*m_footer, uitexts::signInFooter(gateway));
    m_vendorCount->setText(
        uitexts::prefixCount(QLocale().toString(static_cast<qlonglong>(m_monitor.vendorCount()))));
    showIntervalChoice();
}

void SettingsView::refreshTestButton() {
    m_test->setEnabled(!m_user->text().isEmpty() && !m_password->text().isEmpty() &&
                       !m_monitor.routerBusy());
}

void SettingsView::showIntervalChoice() {
    const QSignalBlocker blocker(m_interval);
    // A stored value that is none of the choices shows no choice rather than a wrong one.
    m_interval->setCurrentIndex(m_interval->findData(m_monitor.scanInterval()));
}

void SettingsView::saveSignIn() {
    m_monitor.saveRouterSignIn(m_user->text(), m_password->text());
}

void SettingsView::testConnection() {
    saveAndTest(QPointer<NetworkMonitor>(&m_monitor), m_user->text(), m_password->text());
}

QCoro::Task<> SettingsView::saveAndTest(QPointer<NetworkMonitor> monitor, QString user,
                                        QString password) {
    // Only the sign-in just typed is tested: after a failed save the store may still hold an
    // older one, and the save's message must stay.
    QCoro::Task<std::optional<RouterSignIn>> saving =
        monitor->saveRouterSignIn(std::move(user), std::move(password));
    const std::optional<RouterSignIn> saved = co_await std::move(saving);
    if (monitor && saved)
        co_await monitor->refreshRouter();
}

void SettingsView::chooseStickerPhoto() {
    if (!m_services.chooseImageFile)
        return;
    const QPointer<SettingsView> self(this);
    const int opening = m_opening;
    // The dialog runs its own event loop: the window may close or go meanwhile.
    const auto choose = m_services.chooseImageFile;
    const std::optional<QString> path = choose(this);
    if (!self || self->m_opening != opening || !path)
        return;
    if (std::optional<QByteArray> image = readImageFile(*path))
        readSticker(std::move(*image));
}

void SettingsView::pasteStickerImage() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    for (const QString& type : {QStringLiteral("image/png"), QStringLiteral("image/tiff")}) {
        if (data && data->hasFormat(type)) {
            readSticker(data->data(type));
            return;
        }
    }
    setStickerNote(uitexts::noImageOnClipboard());
}

void SettingsView::readSticker(QByteArray image) {
    if (!m_services.readSticker)
        return;
    stickerReadStarted();
    runStickerRead(QPointer<SettingsView>(this), m_opening, m_services.readSticker,
                   std::move(image));
}

QCoro::Task<> SettingsView::runStickerRead(
    QPointer<SettingsView> view, int opening,
    std::function<QCoro::Task<StickerText>(QByteArray)> reader, QByteArray image) {
    QCoro::Task<StickerText> reading = reader(std::move(image));
    const StickerText text = co_await std::move(reading);
    if (view)
        view->stickerReadEnded(opening, text);
}

void SettingsView::stickerReadStarted() {
    ++m_stickerReads;
    m_stickerSpinner->show();
    setStickerNote(std::nullopt);
}

void SettingsView::stickerReadEnded(int opening, const StickerText& text) {
    if (opening != m_opening)
        return;
    // Another read may still run: the spinner stays until the last one ends.
    m_stickerReads = std::max(0, m_stickerReads - 1);
    m_stickerSpinner->setVisible(m_stickerReads > 0);
    if (text.error) {
        setStickerNote(uitexts::couldNotReadImage(*text.error));
        return;
    }
    const StickerInfo info = StickerInfo::parse(text.lines);
    if (info.username)
        m_user->setText(*info.username);
    if (info.password)
        m_password->setText(*info.password);
    if (info.username || info.password)
        setStickerNote(uitexts::stickerRead(info.username, info.password.has_value()));
    else
        setStickerNote(uitexts::stickerNothingFound());
}

void SettingsView::setStickerNote(const std::optional<QString>& note) {
    showNote(*m_stickerNote, note);
}

void SettingsView::setLoginNote(const std::optional<QString>& note) {
    showNote(*m_loginNote, note);
}

void SettingsView::setLaunchAtLogin(bool enabled) {
    LoginItem* item = m_services.loginItem;
    if (!item)
        return;
    if (const std::optional<QString> error = item->setEnabled(enabled))
        setLoginNote(uitexts::loginItemFailed(*error, item->location()));
    else
        setLoginNote(std::nullopt);
    m_launchAtLogin->setChecked(item->isEnabled());
}

}  // namespace velmora
