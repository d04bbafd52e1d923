#pragma once

#include "monitor/networkmonitor.h"
#include "router/signinstore.h"
#include "router/stickerreader.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace velmora {

class LoginItem;
class Spinner;

// What the settings window asks of the desktop; tests hand in their own.
struct SettingsServices {
    // The file of a photo the user picks, none when cancelled.
    std::function<std::optional<QString>(QWidget* parent)> chooseImageFile;
    // Shows a folder in the file manager.
    std::function<void(const QString& folder)> openFolder;
    // The text lines of an image (lines() of the sticker reader).
    std::function<QCoro::Task<StickerText>(QByteArray image)> readSticker;
    // The start at login; not owned.
    LoginItem* loginItem = nullptr;
};

// The desktop's file dialog, file manager and sticker reader, with the given login item.
SettingsServices systemSettingsServices(LoginItem& loginItem);

// The settings window: the router's sign-in (typed or read from a photo of its sticker), saved
// and tested through the monitor; the start at login; the scan interval, the manufacturer table
// and the data folder. It keeps only the form's own state. The password stays in its masked
// field: it is never put into a note, a tooltip or the log.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(NetworkMonitor& monitor, SettingsServices services, QWidget* parent = nullptr);
    ~SettingsView() override;

    void saveSignIn();
    void testConnection();
    void chooseStickerPhoto();
    void pasteStickerImage();
    void readSticker(QByteArray image);
    void setLaunchAtLogin(bool enabled);

    // For the tests.
    QLineEdit* userField() const { return m_user; }
    QLineEdit* passwordField() const { return m_password; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* testButton() const { return m_test; }
    QLabel* routerStatusLine() const { return m_routerStatus; }
    QLabel* stickerNote() const { return m_stickerNote; }
    QLabel* footer() const { return m_footer; }
    QCheckBox* launchAtLoginToggle() const { return m_launchAtLogin; }
    QLabel* loginNote() const { return m_loginNote; }
    QComboBox* intervalChoice() const { return m_interval; }
    QLabel* vendorCountLine() const { return m_vendorCount; }
    QPushButton* dataFolderButton() const { return m_dataFolder; }
    bool isReadingSticker() const { return m_stickerReads > 0; }

    // The form's width when the window opens; wider when a larger font needs it.
    static constexpr int preferredWidth = 480;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildSignInSection();
    QWidget* buildLoginSection();
    QWidget* buildScanningSection();
    // Sizes the window to hold its content at its width, notes included.
    void fitToContent();
    void prefillSignIn();
    void refreshFromMonitor();
    void refreshTestButton();
    void showIntervalChoice();
    void setStickerNote(const std::optional<QString>& note);
    void setLoginNote(const std::optional<QString>& note);
    void stickerReadStarted();
    void stickerReadEnded(int opening, const StickerText& text);
    static QCoro::Task<> runPrefill(QPointer<SettingsView> view, int opening,
                                    QCoro::Task<std::optional<RouterSignIn>> reading);
    static QCoro::Task<> saveAndTest(QPointer<NetworkMonitor> monitor, QString user,
                                     QString password);
    static QCoro::Task<> runStickerRead(QPointer<SettingsView> view, int opening,
                                        std::function<QCoro::Task<StickerText>(QByteArray)> reader,
                                        QByteArray image);

    NetworkMonitor& m_monitor;
    SettingsServices m_services;
    // Counts the window's openings; a sticker read started in an earlier one is dropped.
    int m_opening = 0;
    bool m_prefilled = false;
    // The size fitToContent() last gave the window; none before the first.
    QSize m_fitted;
    int m_stickerReads = 0;

    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QToolButton* m_stickerMenu = nullptr;
    Spinner* m_stickerSpinner = nullptr;
    QLabel* m_stickerNote = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_test = nullptr;
    Spinner* m_routerSpinner = nullptr;
    QLabel* m_routerStatus = nullptr;
    QLabel* m_footer = nullptr;
    QCheckBox* m_launchAtLogin = nullptr;
    QLabel* m_loginNote = nullptr;
    QComboBox* m_interval = nullptr;
    QLabel* m_vendorCount = nullptr;
    QPushButton* m_dataFolder = nullptr;
};

}  // namespace velmora
