/*
 * Drives the settings window through its widgets and checks what the user sees and what reaches
 * the monitor, the keyring, the router and the autostart folder. The window gets its outside
 * actions as a set of functions, so one fixture replaces the file dialog, the folder opener and
 * the sticker reader, while a second keeps the real reader and replaces only the dialog. Replaced
 * reads are coroutines that stay suspended until a test releases them, which fixes whether a read
 * ends before or after the window closes. Two helpers near the end measure whether the widgets
 * have the room they need.
 */
#include "ui/settingsview.h"
#include "ui/viewstest.h"

#include "platform/linux/xdgautostartloginitem.h"
#include "support/stickerimage.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {
namespace {

// Hands a sticker read's result over when the test says so, so that a read can still run while
// the window closes or another read ends.
class HeldReads : public QObject {
    Q_OBJECT
public:
    // The images received, one for each read. A read's position here is the index that release()
    // takes.
    QList<QByteArray> images;

    // The image is taken by value, so it lives in the coroutine's frame and not with a caller who
    // may be gone. The index is fixed before the first wait, so reads started later don't shift
    // it.
    QCoro::Task<StickerText> read(QByteArray image) {
        images.append(image);
        const int index = static_cast<int>(images.size()) - 1;
        // The signal doesn't say whose result has come, so it wakes all waiting reads. Each looks
        // for its own index and waits again if the result was another's.
        while (!m_results.contains(index)) {
            auto released = qCoro(this, &HeldReads::released);
            co_await std::move(released);
        }
        // Counted once the wait is over, which is how release() knows that this read has gone on.
        ++delivered;
        co_return StickerText(m_results.value(index));
    }

    // Ends a read; returns once its result has reached the window (or found it gone).
    void release(int index, StickerText text) {
        // The result must be in the map before the signal, because a woken read looks for it there
        // and would otherwise go back to waiting.
        m_results.insert(index, std::move(text));
        Q_EMIT released();
        // As many reads must have finished as results were given. Releasing an index that no read
        // has taken would wait the full 10 seconds and then fail.
        EXPECT_TRUE(QTest::qWaitFor([&] { return delivered == m_results.size(); }, 10000));
    }

    // Reads that got their result, also those whose window was gone by then.
    int delivered = 0;

Q_SIGNALS:
    // A signal needs moc, and for a class defined in a .cpp file moc's output has to be included
    // at the end of that file.
    void released();

private:
    // Keyed by read index, so reads can be released in another order than they were started.
    QMap<int, StickerText> m_results;
};

// A read that succeeded: lines of text and no error message.
StickerText found(const QStringList& lines) {
    return StickerText{lines, std::nullopt};
}

// The window with its dialog, folder opener and sticker reader replaced. Each test starts with it
// open.
class SettingsViewTest : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        open();
    }

    // The window goes before the monitor it was built on. The clipboard belongs to the whole
    // application, so it is emptied to keep one test's content out of the next.
    void TearDown() override {
        view.reset();
        QGuiApplication::clipboard()->clear();
        ViewsTest::TearDown();
    }

    // The functions look at the fixture's members when they are called, not now, so a test can
    // change chosenFile while the window is open. The login item is lent by pointer and has to
    // outlive the window.
    SettingsServices services() {
        SettingsServices s;
        s.chooseImageFile = [this](QWidget*) { return chosenFile; };
        s.openFolder = [this](const QString& folder) { openedFolders.append(folder); };
        s.readSticker = [this](QByteArray image) { return reads.read(std::move(image)); };
        s.loginItem = &loginItem;
        return s;
    }

    // Assigning builds the new window before an old one is destroyed. A test that must not have
    // both at once resets the view first.
    void open() {
        view = std::make_unique<SettingsView>(*monitor, services());
        view->show();
    }

    void type(const QString& user, const QString& password) {
        view->userField()->setText(user);
        view->passwordField()->setText(password);
    }

    // Presses a button and lets the router conversation it starts run to its end.
    void press(QPushButton* button) {
        button->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor->routerBusy(); }, 10000));
    }

    std::optional<QString> chosenFile;
    QStringList openedFolders;
    HeldReads reads;
    XdgAutostartLoginItem loginItem{QStringLiteral("/opt/Velmora App/velmora")};
    // Declared last, so it is destroyed before the reads and the login item that its services
    // point to.
    std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsViewTest, OpeningPrefillsTheStoredSignInOnceAndKeepsTheInterval) {
    EXPECT_EQ(view->userField()->text(), QStringLiteral("admin"));
    EXPECT_EQ(view->passwordField()->text(), QStringLiteral("secret"));
    EXPECT_EQ(view->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(view->footer()->text(),
              QStringLiteral("The same user name and password you use for the router's admin page "
                             "at 192.168.1.1. Stored in your keyring and only sent to this router. "
                             "The router locks sign-in after 3 wrong attempts."));

    // Coming back from being minimised keeps the edits.
    type(QStringLiteral("root"), QStringLiteral("typed"));
    view->hide();
    view->show();
    EXPECT_EQ(view->userField()->text(), QStringLiteral("root"));
    // A new opening takes the stored sign-in again.
    view->close();
    // hide() and close() both leave the window hidden, but only after close() does the next show()
    // load the stored sign-in again.
    view->show();
    EXPECT_EQ(view->userField()->text(), QStringLiteral("admin"));

    // Opening writes no interval: that would restart the scan timer.
    view.reset();
    // 45 seconds is not among the choices, so the list selects nothing (index -1) and the value
    // must be left alone.
    monitor->setScanInterval(45);
    // Created after the 45 was set, so that only a write made by the opening window would be
    // counted.
    QSignalSpy intervalWrites(monitor.get(), &NetworkMonitor::scanIntervalChanged);
    open();
    EXPECT_EQ(intervalWrites.count(), 0);
    EXPECT_EQ(view->intervalChoice()->currentIndex(), -1);
    // The list follows a change made elsewhere. The single signal counted below is this call's
    // own, so the window doesn't write the value back.
    monitor->setScanInterval(300);
    EXPECT_EQ(view->intervalChoice()->currentText(), QStringLiteral("5 minutes"));
    EXPECT_EQ(intervalWrites.count(), 1);

    QComboBox* choice = view->intervalChoice();
    // QComboBox emits this signal when a user picks an entry, not when code changes the index, so
    // the test emits it itself. Entry 2 stands for 120 seconds.
    Q_EMIT choice->activated(2);
    EXPECT_EQ(monitor->scanInterval(), 120);

    view->dataFolderButton()->click();
    EXPECT_EQ(openedFolders, QStringList{appSupportPath()});
}

// Opening Settings is the user's act: the keyring may ask once to be unlocked. The window never
// waits for it, and a cancelled prompt is said as a locked keyring, not as a missing sign-in.
TEST_F(SettingsViewTest, OpeningWithALockedKeyringSaysItIsLockedAndKeepsWhatTheUserTypes) {
    view->close();
    // Emptied by hand, so that a user name found after the opening could only have come from the
    // keyring.
    type(QString(), QString());
    signIns.locked = true;
    view->show();
    EXPECT_EQ(signIns.prompts, 1);
    EXPECT_EQ(view->userField()->text(), QString());
    EXPECT_EQ(view->routerStatusLine()->text(),
              QStringLiteral("Your keyring is locked, so Velmora can't read the router's sign-in. "
                             "Unlock the keyring to block devices."));

    // A keyring that answers late does not overwrite what the user typed meanwhile.
    view->close();
    signIns.promptUnlocks = true;
    // The keyring will unlock, but its answer is held back until answer() is called. That leaves
    // room to type between the request and the result.
    signIns.hung = true;
    const qsizetype loads = signIns.loads.size();
    view->show();
    view->userField()->setText(QStringLiteral("root"));
    // Typing sets this flag, while setText() clears it, so it is set by hand to make the text
    // count as the user's.
    view->userField()->setModified(true);
    signIns.answer();
    // One more load than before the opening means that the late answer has come in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return signIns.loads.size() == loads + 1; }, 5000));
    // The window may react only through queued events. Without running them, an overwrite that
    // comes a moment later would go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->userField()->text(), QStringLiteral("root"));
    EXPECT_EQ(view->passwordField()->text(), QString());
    // The answer did arrive: the monitor knows the stored sign-in although the fields were left
    // alone.
    EXPECT_EQ(monitor->signInState(), SignInState::stored);
}

TEST_F(SettingsViewTest, SaveAndTestReportTheSaveAndTestOnlyTheTypedSignIn) {
    const QString typedUser = QStringLiteral("root%1").arg(1);
    const QString typedPassword = QStringLiteral("new-%1").arg(QStringLiteral("password"));
    struct Case {
        const char* what;
        // Runs after the reset at the head of the loop, so each case has only its own fault.
        std::function<void()> arrange;
        QString status;  // empty: the router's reading
    } cases[] = {
        {"stored", [] {}, QStringLiteral("Saved to keyring.")},
        {"store fails", [this] { signIns.storeStatus = keyringStatus::locked; },
         QStringLiteral("Couldn't save to the keyring: The keyring is locked (-25308).")},
        {"no read-back", [this] { signIns.readable = false; },
         QStringLiteral("Saved, but the keyring won't let the app read it back. Open your keyring "
                        "manager, delete the \"Corvane.router\" entries, and try again.")},
    };
    // Both buttons save first, with the same outcome. Only the test button goes on to the router,
    // and only when the save succeeded.
    for (const bool test : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (test ? " (test)" : " (save)"));
            // The round before may have left a fault set or replaced the stored sign-in, so each
            // one starts from a working keyring with the old entry.
            signIns.storeStatus = keyringStatus::success;
            signIns.readable = true;
            signIns.signIns.insert(gatewayMAC, RouterSignIn{jsonText("admin"), jsonText("secret")});
            router->calls.clear();
            c.arrange();
            type(typedUser, typedPassword);
            // The save's status is replaced as soon as the router answers, so every status is
            // collected in order instead of reading only the last.
            QStringList statuses;
            auto connection = QObject::connect(monitor.get(), &NetworkMonitor::routerStatusChanged,
                                               [&] { statuses.append(monitor->routerStatus()); });
            press(test ? view->testButton() : view->saveButton());
            // The connected function writes to a list that ends with this round, so it is cut off
            // before a failing assertion can leave the loop body.
            QObject::disconnect(connection);
            ASSERT_FALSE(statuses.isEmpty());
            EXPECT_EQ(statuses.first(), c.status);
            const bool talks = test && c.status == QStringLiteral("Saved to keyring.");
            if (talks) {
                EXPECT_TRUE(statuses.last().startsWith(QStringLiteral("Connected to Scripted")))
                    << statuses.last().toStdString();
                // The router must be asked with what was typed, not with the sign-in stored
                // before.
                EXPECT_TRUE(router->calls.contains(
                    QStringLiteral("signIn %1 %2").arg(typedUser, typedPassword)));
            } else {
                // Just the save's own status and no call to the router: a plain save stays local,
                // and a failed save ends the test there.
                EXPECT_EQ(statuses.size(), 1);
                EXPECT_EQ(router->calls, QStringList());
            }
            EXPECT_EQ(view->routerStatusLine()->text(), monitor->routerStatus());
        }
    }
}

TEST_F(SettingsViewTest, WithoutHistoryNothingIsStoredOrTestedAndTheFooterNamesTheRouter) {
    // The window goes first, since it was built on the monitor replaced here.
    view.reset();
    monitor.reset();
    MemorySignInStore store;
    FakeScanSources* unscanned = nullptr;
    // Stored sign-ins are filed under the router's MAC. A monitor that has never scanned knows no
    // router, so it has nothing to load one by or to save one under.
    monitor = std::make_unique<NetworkMonitor>(
        scriptedRouterServices(clock, router, store, &unscanned));
    open();
    EXPECT_EQ(view->userField()->text(), QString());
    EXPECT_TRUE(view->footer()->text().contains(QStringLiteral(" at the router. ")));
    EXPECT_FALSE(view->testButton()->isEnabled());
    // A test needs both fields: a user name alone leaves the button off.
    type(QStringLiteral("admin"), QString());
    EXPECT_FALSE(view->testButton()->isEnabled());
    type(QStringLiteral("admin"), QStringLiteral("pw"));
    ASSERT_TRUE(view->testButton()->isEnabled());
    router->calls.clear();
    // The button can be pressed, but without a known router the click only changes the status; the
    // router and the store stay untouched.
    press(view->testButton());
    EXPECT_EQ(monitor->routerStatus(),
              QStringLiteral("Velmora hasn't identified this network's router yet. Press the "
                             "refresh button, then try again."));
    EXPECT_EQ(router->calls, QStringList());
    EXPECT_TRUE(store.signIns.isEmpty());
    view.reset();
}

TEST_F(SettingsViewTest, StickerReadsFillTheFieldsAndNeverShowThePassword) {
    type(QString(), QString());
    struct Case {
        const char* what;
        StickerText text;
        QString user;
        QString password;
        QString note;
    } cases[] = {
        {"both", found({QStringLiteral("Username"), QStringLiteral("admin2"),
                        QStringLiteral("Password"), QStringLiteral("Kx7dR4wq")}),
         QStringLiteral("admin2"), QStringLiteral("Kx7dR4wq"),
         QStringLiteral("Read from the photo: user name admin2, password filled in. Check them "
                        "against the sticker, then press Save.")},
        {"password only", found({QStringLiteral("Password"), QStringLiteral("Zq81mmNp")}),
         QStringLiteral("kept"), QStringLiteral("Zq81mmNp"),
         QStringLiteral("Read from the photo: no user name, password filled in. Check them "
                        "against the sticker, then press Save.")},
        {"nothing", found({QStringLiteral("Made in Taiwan")}), QStringLiteral("kept"),
         QStringLiteral("kept-pw"),
         QStringLiteral("Couldn't find a user name or password in that photo. Try a sharper, "
                        "closer photo of the sticker.")},
        {"reader failure", StickerText{{}, QStringLiteral("The image is damaged.")},
         QStringLiteral("kept"), QStringLiteral("kept-pw"),
         QStringLiteral("Couldn't read that image: The image is damaged.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Known texts in both fields show what a read leaves alone: with only a password found,
        // the user name must still be "kept".
        type(QStringLiteral("kept"), QStringLiteral("kept-pw"));
        view->readSticker(QByteArray("image"));
        EXPECT_TRUE(view->isReadingSticker());
        // The read just started is the newest, so its index is the count minus one: the third case
        // releases index 2.
        reads.release(static_cast<int>(reads.images.size()) - 1, c.text);
        EXPECT_FALSE(view->isReadingSticker());
        EXPECT_EQ(view->userField()->text(), c.user);
        EXPECT_EQ(view->passwordField()->text(), c.password);
        EXPECT_EQ(view->stickerNote()->text(), c.note);
        // The note repeats a user name it found but never a password, neither a new one nor the
        // one that was already in the field.
        EXPECT_FALSE(view->stickerNote()->text().contains(c.password));
    }
}

TEST_F(SettingsViewTest, TwoReadsKeepTheSpinnerUntilTheLastEnds) {
    view->readSticker(QByteArray("first"));
    view->readSticker(QByteArray("second"));
    // One read ending must not stop the spinner while another runs. A simple on/off flag would
    // fail here; the window has to know how many are left.
    reads.release(0, found({}));
    EXPECT_TRUE(view->isReadingSticker());
    reads.release(1, found({}));
    EXPECT_FALSE(view->isReadingSticker());
}

TEST_F(SettingsViewTest, AReadEndingAfterTheWindowClosedIsDropped) {
    view->readSticker(QByteArray("closed"));
    // The same window is closed and opened again, so it exists when the read ends. The read
    // belongs to the earlier opening, though, and must change neither the fields nor the note.
    view->close();
    view->show();
    type(QStringLiteral("fresh"), QString());
    reads.release(0, found({QStringLiteral("Username"), QStringLiteral("stale")}));
    EXPECT_EQ(view->userField()->text(), QStringLiteral("fresh"));
    EXPECT_TRUE(view->stickerNote()->isHidden());
    EXPECT_FALSE(view->isReadingSticker());

    // The window is gone by the time the read ends: nothing is written anywhere.
    view->readSticker(QByteArray("deleted"));
    // This time the window itself is destroyed while the read is still suspended. The reads live
    // in the fixture, so the coroutine can still be resumed.
    view.reset();
    // There is nothing left to compare: the test passes if the resumed read ends without touching
    // the destroyed window. Index 1, as the first read of this test was 0.
    reads.release(1, found({QStringLiteral("Username"), QStringLiteral("stale")}));
}

TEST_F(SettingsViewTest, AFileChosenWhileTheDialogWasOpenIsDroppedWhenTheWindowWent) {
    // A real, readable file, so that a skipped read can only be due to the closed window and not
    // to a photo that wouldn't open.
    QFile photo(configPath() + QStringLiteral("/photo.png"));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write("png bytes");
    photo.close();
    SettingsServices s = services();
    // Takes the place of the file dialog and closes the window before it returns a choice, as if
    // the window went while the dialog was up.
    s.chooseImageFile = [this, &photo](QWidget*) -> std::optional<QString> {
        view->close();
        return photo.fileName();
    };
    view = std::make_unique<SettingsView>(*monitor, std::move(s));
    view->show();
    view->chooseStickerPhoto();
    EXPECT_TRUE(reads.images.isEmpty());
}

TEST_F(SettingsViewTest, ClipboardGivesPNGBeforeTIFFAndSaysWhenThereIsNoImage) {
    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    view->pasteStickerImage();
    EXPECT_EQ(view->stickerNote()->text(), QStringLiteral("There's no image on the clipboard."));
    EXPECT_FALSE(view->isReadingSticker());
    EXPECT_TRUE(reads.images.isEmpty());

    auto* both = new QMimeData;
    // The TIFF is added first, so the PNG can't win merely by its place in the list.
    both->setData(QStringLiteral("image/tiff"), QByteArray("tiff"));
    both->setData(QStringLiteral("image/png"), QByteArray("png"));
    // The clipboard takes ownership of the data, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(both);
    view->pasteStickerImage();
    ASSERT_EQ(reads.images.size(), 1);
    EXPECT_EQ(reads.images.first(), QByteArray("png"));
    // Lets the read finish, so that none is left waiting when the test ends.
    reads.release(0, found({}));
}

// The real reader: a rendered sticker pasted as a TIFF, an oversized file chosen from disk.
class SettingsStickerTest : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        // The system's own services except for the file dialog, which would wait for a user.
        SettingsServices s = systemSettingsServices(loginItem);
        s.chooseImageFile = [this](QWidget*) { return chosenFile; };
        view = std::make_unique<SettingsView>(*monitor, std::move(s));
        view->show();
        // Opening fills in the stored sign-in. Clearing it means that whatever the fields hold
        // later came from the sticker.
        view->userField()->clear();
        view->passwordField()->clear();
    }
    void TearDown() override {
        view.reset();
        QGuiApplication::clipboard()->clear();
        ViewsTest::TearDown();
    }
    // The real reader takes its own time, hence the generous limit. The wait ends as soon as the
    // read does.
    void waitForRead() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->isReadingSticker(); }, 60000));
    }

    std::optional<QString> chosenFile;
    XdgAutostartLoginItem loginItem;
    std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsStickerTest, ReadsAPastedTIFFOfASticker) {
    const QString user = QStringLiteral("ad%1").arg(QStringLiteral("min"));
    const QString password = QStringLiteral("Kx7dR%1wq").arg(4);
    // The Wi-Fi name and password are decoys beside the router's own pair, and the reader has to
    // pick the right one of each.
    const QImage sticker = renderSticker(
        {{QStringLiteral("Username"), user},
         {QStringLiteral("Password"), password},
         {QStringLiteral("Wi-Fi Name"), QStringLiteral("HomeNet-24")},
         {QStringLiteral("Wi-Fi Password"), QStringLiteral("Fv3kT9hP")}},
        QStringLiteral("http://192.168.0.1"), StickerLayout::sideBySide);
    const QByteArray tiff = encodedImage(sticker, "TIFF");
    // Qt writes TIFF only with a plugin. An empty result says that it is missing here, not that
    // reading failed, so the test is skipped.
    if (tiff.isEmpty())
        GTEST_SKIP() << "Qt's TIFF plugin (qt6-image-formats-plugins) is not installed";
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/tiff"), tiff);
    QGuiApplication::clipboard()->setMimeData(data);
    view->pasteStickerImage();
    // Reading is reported at once after the paste. Otherwise the wait below could end before the
    // read had begun.
    EXPECT_TRUE(view->isReadingSticker());
    waitForRead();
    EXPECT_EQ(view->userField()->text(), user) << view->stickerNote()->text().toStdString();
    EXPECT_EQ(view->passwordField()->text(), password);
    EXPECT_FALSE(view->stickerNote()->text().contains(password));
}

TEST_F(SettingsStickerTest, AnOversizedSparseFileIsRefusedWithoutReadingItAll) {
    QFile huge(configPath() + QStringLiteral("/huge.png"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // 8 × 1024³ is 8,589,934,592 bytes, more than an int holds, so the product starts from a
    // qint64.
    ASSERT_TRUE(huge.resize(qint64(8) * 1024 * 1024 * 1024));  // sparse: no disk space used
    huge.close();
    chosenFile = huge.fileName();
    view->chooseStickerPhoto();
    waitForRead();
    EXPECT_TRUE(view->stickerNote()->text().startsWith(
        QStringLiteral("Couldn't read that image: The image is too large to read")))
        << view->stickerNote()->text().toStdString();
}

TEST_F(SettingsStickerTest, APipeOrAMissingFileIsDroppedSilently) {
    // /dev/zero can be opened but never comes to an end, so reading it to the end would hang. The
    // other path can't be opened at all.
    for (const QString& path : {QStringLiteral("/dev/zero"), configPath() + "/missing.png"}) {
        chosenFile = path;
        view->chooseStickerPhoto();
        // Checked straight after the call, without waiting, because no read may have started.
        EXPECT_FALSE(view->isReadingSticker());
        EXPECT_TRUE(view->stickerNote()->isHidden());
    }
}

TEST_F(SettingsViewTest, StartAtLoginWritesAndRemovesTheAutostartEntry) {
    const QString entry = configPath() + QStringLiteral("/autostart/velmora.desktop");
    EXPECT_FALSE(view->launchAtLoginToggle()->isChecked());
    view->launchAtLoginToggle()->click();
    EXPECT_TRUE(view->launchAtLoginToggle()->isChecked());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared as a whole, because the desktop reads this file. The path contains a blank and so
    // needs its quotes; the option stands outside them.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Velmora\n"
                             "Exec=\"/opt/Velmora App/velmora\" --login-launch\n"));
    file.close();
    EXPECT_TRUE(view->loginNote()->isHidden());

    view->launchAtLoginToggle()->click();
    EXPECT_FALSE(view->launchAtLoginToggle()->isChecked());
    // Switching off deletes the entry and doesn't leave a disabled one behind.
    EXPECT_FALSE(QFile::exists(entry));

    // A file where the folder should be: the write fails and says why.
    QFile blocker(configPath() + QStringLiteral("/autostart"));
    // The folder made by the first part has to go before a file can take its name.
    ASSERT_TRUE(QDir(configPath() + QStringLiteral("/autostart")).removeRecursively());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    view->launchAtLoginToggle()->click();
    // The click alone would leave the box checked. After a failed write it has to return to the
    // real state.
    EXPECT_FALSE(view->launchAtLoginToggle()->isChecked());
    EXPECT_TRUE(view->loginNote()->text().startsWith(QStringLiteral("Couldn't change it: ")));
    EXPECT_TRUE(view->loginNote()->text().endsWith(
        QStringLiteral(" (the login item is the file %1).").arg(entry)));
}

// The widgets of the window that hold no others: fields, buttons, notes.
QList<QWidget*> leaves(QWidget& window) {
    QList<QWidget*> found;
    // Searches the whole tree, not just direct children. isVisibleTo() asks whether a widget would
    // show along with the window, so it also works when the window isn't on a screen.
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window))
            continue;
        // Only visible children count, so a container whose children are all hidden is itself
        // taken as a leaf.
        bool leaf = true;
        for (const QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            leaf = leaf && !child->isVisibleTo(&window);
        if (leaf)
            found.append(widget);
    }
    return found;
}

// Every field, button and note of the window has the room it asks for, inside the window and
// clear of the others.
void expectWhole(QWidget& window) {
    const QList<QWidget*> shown = leaves(window);
    // Each widget is compared with those placed before it, which covers every pair once.
    QList<QRect> places;
    for (QWidget* widget : shown) {
        const QLabel* label = qobject_cast<QLabel*>(widget);
        SCOPED_TRACE((widget->metaObject()->className() +
                      (label ? QStringLiteral(" ") + label->text() : QString()))
                         .toStdString());
        // A widget's position is relative to its parent. Mapped to the window, widgets from
        // different containers can be compared.
        const QRect place(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(window.rect().contains(place));
        // The height a wrapping label needs depends on the width it was given, so its minimum size
        // hint wouldn't show that the last line is cut off.
        if (label && label->wordWrap())
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        else
            EXPECT_GE(widget->height(), widget->minimumSizeHint().height());
        EXPECT_GE(widget->width(), widget->minimumSizeHint().width());
        // Rectangles that only touch don't intersect, so neighbours without a gap are allowed.
        for (const QRect& other : places)
            EXPECT_FALSE(place.intersects(other));
        places.append(place);
    }
    // Keeps the check from passing merely because few or no widgets were found.
    EXPECT_GE(shown.size(), 15);
}

TEST_F(SettingsViewTest, TheWindowHoldsItsFieldsAndNotesAtTheDefaultAndALargerFont) {
    const QFont standard = QApplication::font();
    // The font belongs to the whole application. The guard puts it back even when an assertion
    // leaves the test early.
    const auto restore = qScopeGuard([&] { QApplication::setFont(standard); });
    QFont larger = standard;
    larger.setPointSizeF(standard.pointSizeF() * 1.6);
    // The login item's folder is a file: the change fails with a long note.
    QFile blocker(configPath() + QStringLiteral("/autostart"));
    QDir(configPath() + QStringLiteral("/autostart")).removeRecursively();
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    for (const auto& [name, font] : {std::pair{"default", standard}, std::pair{"larger", larger}}) {
        SCOPED_TRACE(name);
        // Set before the window is built, so that it is laid out with this font from the start.
        QApplication::setFont(font);
        view.reset();
        open();
        if (hasDisplay()) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        }
        // The size without the notes, to show later that they made the window grow.
        const QSize opened = view->size();
        // Every note at once, each with the longest text it takes here.
        signIns.readable = false;
        view->saveButton()->click();
        // The save's note stays, as the assertion below shows, while the keyring works again for
        // the next opening.
        signIns.readable = true;
        view->pasteStickerImage();
        view->launchAtLoginToggle()->click();
        ASSERT_TRUE(view->loginNote()->isVisible());
        ASSERT_TRUE(view->stickerNote()->isVisible());
        ASSERT_TRUE(view->routerStatusLine()->text().startsWith(QStringLiteral("Saved, but")));
        // The window takes the size its content asks for from the window system.
        const auto settled = [&] {
            QCoreApplication::processEvents();
            return view->width() >= view->minimumWidth() &&
                   view->height() >= view->minimumHeight();
        };
        ASSERT_TRUE(QTest::qWaitFor(settled));
        // Nested layouts pass a change of size on through posted events, one level at a time, so a
        // single round may not reach them all.
        for (int level = 0; level < 8; ++level)
            QCoreApplication::processEvents();
        EXPECT_GE(view->width(), SettingsView::preferredWidth);
        // If the window hadn't grown, the notes would have been squeezed into the room of the
        // other widgets.
        EXPECT_GT(view->height(), opened.height());
        expectWhole(*view);
        if (hasDisplay()) {
            EXPECT_TRUE(view->grab().save(
                screenshotPath(QStringLiteral("settings-font-") + QString::fromLatin1(name))));
        }

        // A new opening, with the notes the monitor still holds, fits as well.
        view->close();
        open();
        ASSERT_TRUE(QTest::qWaitFor(settled));
        for (int level = 0; level < 8; ++level)
            QCoreApplication::processEvents();
        expectWhole(*view);
    }
}

TEST(XdgAutostartLoginItemTest, ExecQuotesThePathAsDesktopEntriesAsk) {
    // Two steps of escaping add up. Inside the quotes a dollar sign, a quote, a backtick and a
    // backslash each get a backslash in front; then every backslash is doubled for the file. So a
    // dollar sign ends up behind two backslashes, and one backslash becomes four. A percent sign
    // is doubled, as a single one would start a field code.
    struct Case {
        QString path;
        QString exec;
    } cases[] = {
        {QStringLiteral("/usr/bin/velmora"), QStringLiteral("\"/usr/bin/velmora\" --login-launch")},
        {QStringLiteral("/home/a b/velmora"),
         QStringLiteral("\"/home/a b/velmora\" --login-launch")},
        {QStringLiteral("/opt/$x\"q`/100%/v"),
         QStringLiteral("\"/opt/\\\\$x\\\\\"q\\\\`/100%%/v\" --login-launch")},
        {QStringLiteral("/opt/back\\slash/v"),
         QStringLiteral("\"/opt/back\\\\\\\\slash/v\" --login-launch")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XdgAutostartLoginItem::execLine(c.path), c.exec) << c.path.toStdString();
}

}  // namespace
}  // namespace velmora::test

#include "settingsview_test.moc"
