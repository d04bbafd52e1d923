/*
 * Checks the inspector of a single device: its header, name field, kind picker and the rows of its
 * identity, usage, connection and history sections. Most tests call showing() to build a view on
 * the inherited monitor and hand it one of the fixture's devices. Edits are made by emitting the
 * widgets' signals and then looked up through device(), which tells what was stored, while the
 * view tells what is displayed. The view stays unshown, so hidden parts are recognised with
 * isHidden.
 */
#include "ui/devicedetailview.h"
#include "ui/formrows.h"
#include "ui/wrappingtext.h"
#include "ui/viewstest.h"

#include "support/qtprinters.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

class DeviceDetailViewTest : public ViewsTest {
protected:
    // Builds a new view at each call and destroys the previous one. References taken from an
    // earlier call, including its rows, are dead after the next, so a test finishes with one
    // device before showing another.
    DeviceDetailView& showing(const QString& mac) {
        view = std::make_unique<DeviceDetailView>(*monitor, clock);
        view->setDevice(device(mac));
        return *view;
    }

    // The view works on the monitor, so it is destroyed before the base cleans up.
    void TearDown() override {
        view.reset();
        ViewsTest::TearDown();
    }

    static QStringList labels(const FormRows& rows) {
        QStringList shown;
        for (const FormRow& row : rows.rows())
            shown.append(row.label);
        return shown;
    }

    // A missing row reads as "(none)", which keeps it apart from a row that is there with a dash
    // or an empty value. The label is decoded as UTF-8.
    static QString value(const FormRows& rows, const char* label) {
        return rows.value(QString::fromUtf8(label)).value_or(QStringLiteral("(none)"));
    }

    std::unique_ptr<DeviceDetailView> view;
};

TEST_F(DeviceDetailViewTest, TypingSurvivesRepublishingUntilAnotherDeviceIsShown) {
    DeviceDetailView& detail = showing(kidMAC);
    EXPECT_EQ(detail.nameField()->text(), "Kid's tablet");
    detail.nameField()->setText(QStringLiteral("Typed %1").arg(1));
    // Leaving the field stores nothing; a republish of this and other devices keeps the text.
    Q_EMIT detail.nameField()->editingFinished();
    monitor->setKindOverride(DeviceKind::tablet, kidMAC);
    runTask(monitor->scan());
    // The same MAC address with fresh data counts as a republish, so the typed text stays. Only
    // the switch to the laptop below resets the field.
    detail.setDevice(device(kidMAC));
    EXPECT_EQ(detail.nameField()->text(), "Typed 1");
    EXPECT_EQ(device(kidMAC).customName, "Kid's tablet");

    detail.setDevice(device(laptopMAC));
    // The laptop has no custom name, so the field is empty and the name found for it appears as
    // the placeholder.
    EXPECT_EQ(detail.nameField()->text(), "");
    EXPECT_EQ(detail.nameField()->placeholderText(), "Anna's MacBook");
}

TEST_F(DeviceDetailViewTest, ReturnStoresTheNameAndBlanksClearIt) {
    DeviceDetailView& detail = showing(laptopMAC);
    detail.nameField()->setText(QStringLiteral("Work %1").arg(QStringLiteral("laptop")));
    Q_EMIT detail.nameField()->returnPressed();
    EXPECT_EQ(device(laptopMAC).customName, "Work laptop");
    // The test does not call setDevice again, so the label shows that the view picks up the stored
    // change from the monitor by itself.
    EXPECT_EQ(detail.nameLabel()->text(), "Work laptop");

    detail.nameField()->setText(QStringLiteral("   "));
    Q_EMIT detail.nameField()->returnPressed();
    // A name of blanks is stored as no name at all, yet the field keeps the blanks as typed:
    // storing does not rewrite what the user is editing.
    EXPECT_EQ(device(laptopMAC).customName, std::nullopt);
    EXPECT_EQ(detail.nameField()->text(), "   ");
}

TEST_F(DeviceDetailViewTest, KindPickerWritesOnActivationAndAutomaticClearsTheOverride) {
    DeviceDetailView& detail = showing(tvMAC);
    QComboBox& picker = *detail.kindPicker();
    // Kept from before the override, to compare with once a kind has been picked by hand.
    const QString automatic = picker.itemText(0);
    ASSERT_TRUE(automatic.startsWith("Automatic ("));
    EXPECT_EQ(picker.count(), 2 + 15);

    const int printer = picker.findText(QStringLiteral("Printer"));
    // Emitting activated does not move the combo box. The index checked below is therefore one the
    // view set itself after the override was stored.
    Q_EMIT picker.activated(printer);
    EXPECT_EQ(device(tvMAC).kindOverride, DeviceKind::printer);
    EXPECT_EQ(picker.currentIndex(), printer);
    // The automatic entry names the classifier's kind, never the override.
    EXPECT_EQ(picker.itemText(0), automatic);

    Q_EMIT picker.activated(0);
    EXPECT_EQ(device(tvMAC).kindOverride, std::nullopt);
    EXPECT_EQ(picker.currentIndex(), 0);
}

TEST_F(DeviceDetailViewTest, IdentityRowsShowWhatIsKnownAndTheFallbacks) {
    const FormRows& laptop = *showing(laptopMAC).identityRows();
    EXPECT_EQ(labels(laptop), (QStringList{"IP address", "MAC address", "Manufacturer (MAC)",
                                           "Host name (DNS)", "Bonjour name", "Services"}));
    EXPECT_EQ(value(laptop, "MAC address"), laptopMAC);
    EXPECT_EQ(value(laptop, "Manufacturer (MAC)"), "Apple, Inc.");
    EXPECT_EQ(value(laptop, "Services"), "AirPlay, _workstation._tcp");

    const FormRows& printer = *showing(printerMAC).identityRows();
    // The printer has no address, but its row stays and shows a dash, unlike the TV's services
    // below, whose row is left out.
    EXPECT_EQ(value(printer, "IP address"), "—");
    EXPECT_EQ(value(printer, "MAC address"), printerMAC + " (private)");
    EXPECT_EQ(value(printer, "Manufacturer (MAC)"), "Hidden by private address");

    const FormRows& tv = *showing(tvMAC).identityRows();
    EXPECT_EQ(value(tv, "Manufacturer (MAC)"), "Not in registry");
    EXPECT_EQ(value(tv, "Services"), "(none)");
}

TEST_F(DeviceDetailViewTest, ModelRowNamesTheClassifiersModelWhenItHasOne) {
    // A device made by hand, not one the monitor lists, so the model text is the sole input that
    // matters here.
    Device device;
    device.mac = macOf(QStringLiteral("00"), 60);
    device.model = QStringLiteral("MacBookPro%1,1").arg(18);
    DeviceDetailView detail(*monitor, clock);
    detail.setDevice(device);
    const QString model = *detail.identityRows()->value(QStringLiteral("Model"));
    // Checks just the identifier in brackets, so the classifier may word the model's name as it
    // likes.
    EXPECT_TRUE(model.endsWith(QStringLiteral(" (MacBookPro18,1)"))) << model.toStdString();

    device.model = QStringLiteral("XR-%1").arg(500);
    detail.setDevice(device);
    // A model the classifier has no name for appears as it is, without brackets. The MAC address
    // is unchanged, so this also shows that a repeated setDevice refreshes the rows.
    EXPECT_EQ(detail.identityRows()->value(QStringLiteral("Model")), "XR-500");
}

TEST_F(DeviceDetailViewTest, UsageSectionFollowsWhatTheRouterCounts) {
    struct Case {
        QString mac;
        const char* title;
        QStringList labels;
        QString note;
    };
    // One device for each form of the section. The phone shares its connection with one other
    // device, so its rates are labelled "Shared" and the note counts 2; the tablet is alone on its
    // own and gets the plain labels. The TV has no router figures, which leaves a hint and no
    // rows.
    const Case cases[] = {
        {thisMAC,
         "Data usage (this computer)",
         {"Download now", "Upload now", "Downloaded today", "Uploaded today"},
         QString()},
        {consoleMAC,
         "Data usage (this device, from router)",
         {"Download now", "Total downloaded"},
         "Your router counts traffic for each device, so this is this device's own usage (since "
         "the router last restarted or the device last connected)."},
        {phoneMAC,
         "Data usage (from router)",
         {"Connected via", "Devices on this connection", "Shared download now", "Shared upload now",
          "Total downloaded", "Total uploaded"},
         "Your router counts traffic per Wi-Fi network and cable port, not per device, so this is "
         "shared by all 2 devices on it."},
        {kidMAC,
         "Data usage (from router)",
         {"Connected via", "Devices on this connection", "Download now", "Upload now",
          "Total downloaded", "Total uploaded"},
         "This device is the only one on this connection, so these figures are its own usage "
         "(counted by the router since it last restarted)."},
        {tvMAC,
         "Data usage",
         {},
         "Add your router's sign-in in Settings (Ctrl+,) to see traffic from the router. A "
         "computer on the same Wi-Fi can't measure other devices' traffic itself."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        DeviceDetailView& detail = showing(c.mac);
        EXPECT_EQ(detail.usageSection()->title(), c.title);
        EXPECT_EQ(labels(*detail.usageRows()), c.labels);
        // A hidden note is compared as an empty text, which is what this computer's case expects.
        EXPECT_EQ(detail.usageNote()->isHidden() ? QString() : detail.usageNote()->text(), c.note);
    }
    EXPECT_EQ(value(*showing(phoneMAC).usageRows(), "Total downloaded"), "2.35 GB");
    EXPECT_EQ(value(*showing(consoleMAC).usageRows(), "Download now"), "1.5 MB/s");
}

TEST_F(DeviceDetailViewTest, HistoryListsTheThirtyNewestSessionsNewestFirst) {
    DeviceDetailView& detail = showing(laptopMAC);
    const QList<FormRow>& history = detail.historyRows()->rows();
    // Asserted because the lines below index the list.
    ASSERT_EQ(history.size(), 30);
    // The last session was continued by the scan: open, started two hours and a minute ago.
    EXPECT_EQ(history.first().value, "now");
    EXPECT_EQ(history.first().label, "Jun 1, 2025, 9:59 AM");
    EXPECT_EQ(history[1].label, "May 31, 2025, 9:59 AM");
    EXPECT_EQ(history[1].value, "2h 0m");
    // One session a day: entry 0 is June 1, entry 1 May 31, and entry 29 falls 28 days before
    // that, on May 3.
    EXPECT_EQ(history.last().label, "May 3, 2025, 9:59 AM");

    const FormRows& connection = *detail.connectionRows();
    EXPECT_EQ(labels(connection),
              (QStringList{"Connected since", "Connected for", "First seen", "Last seen",
                           "Times connected", "Total time online"}));
    // Counts the whole history, not just the 30 sessions listed.
    EXPECT_EQ(value(connection, "Times connected"), "45");
    EXPECT_EQ(value(connection, "Connected for"), "2h 1m");
    // 44 closed sessions of two hours and the open one.
    EXPECT_EQ(value(connection, "Total time online"), "3d 18h");

    // A device that is offline has no current session, so the two "Connected" rows are left out.
    // This call also replaces the view, which ends the use of `history` and `connection`.
    EXPECT_EQ(labels(*showing(tvMAC).connectionRows()),
              (QStringList{"First seen", "Last seen", "Times connected", "Total time online"}));
}

TEST_F(DeviceDetailViewTest, HeaderTellsNameMakerKindAndState) {
    DeviceDetailView& detail = showing(tvMAC);
    EXPECT_EQ(detail.nameLabel()->text(), "Living room TV");
    // The expected text is put together from the device's own labels, so this fixes their order
    // and the separator but not their wording.
    EXPECT_EQ(detail.subtitleLabel()->text(),
              device(tvMAC).vendorLabel() + " · " + device(tvMAC).kindLabel());
    EXPECT_EQ(detail.statusLabel()->text(), "Not connected");
    EXPECT_EQ(showing(laptopMAC).statusLabel()->text(), "Connected");
}

}  // namespace
}  // namespace velmora::test
