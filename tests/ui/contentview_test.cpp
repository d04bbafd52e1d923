/*
 * Works the main window through clicks, text, menus and actions, then compares its labels, rows
 * and inspector with literal texts. The fixture opens a fresh window per test on the monitor and
 * clock it inherits; a test changes the fake sources or the router, runs the monitor's coroutines
 * with runTask and reads the window back. Scan times follow that clock, so texts such as "12:00
 * PM" stay fixed. Rows are found by MAC address because sorting and filtering move them. The last
 * two groups show no window: one checks how the scan interval is bounded, the other what stands in
 * before there is a network.
 */
#include "ui/contentview.h"
#include "ui/devicedetailview.h"
#include "ui/devicefiltermodel.h"
#include "ui/devicetablemodel.h"
#include "ui/internetaccesssection.h"
#include "ui/networkheader.h"
#include "ui/routertrafficstrip.h"
#include "ui/spinner.h"
#include "ui/stat.h"
#include "ui/statusbar.h"
#include "ui/viewstest.h"

#include "router/routererror.h"
#include "support/qtprinters.h"

#include <QAction>
#include <QClipboard>
#include <QDockWidget>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QImage>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// The main window on the fixture's network, shown on the test's own X server.
class ContentViewTest : public ViewsTest {
protected:
    // The window is built on the inherited monitor, so the base sets up first. Without a display
    // GTEST_SKIP returns from here and the test body does not run, but TearDown still does, with
    // `window` null. Waiting for exposure matters because the clicks, visibility checks and cell
    // positions rely on a window that is on screen.
    void SetUp() override {
        ViewsTest::SetUp();
        if (!hasDisplay())
            GTEST_SKIP() << "Xvfb is not installed: the window tests need a display";
        window = std::make_unique<ContentView>(*monitor, clock);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The window works on the monitor, so it goes before the base cleans up. After a skipped
    // SetUp, resetting the null pointer does nothing.
    void TearDown() override {
        window.reset();
        ViewsTest::TearDown();
    }

    // A picture that cannot be saved is a non-fatal failure, so the checks after it still run.
    // Events are drained first, or layouts posted by the last step would be missing from the
    // picture.
    void screenshot(const QString& name) {
        // Nested layouts settle one posted request per level.
        for (int level = 0; level < 8; ++level)
            QCoreApplication::processEvents();
        const QString path = screenshotPath(name);
        EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
    }

    // Reads the table's own model, so the list has the rows as shown, after filtering and sorting.
    // That lets tests use it both to count visible rows and to compare their order.
    QStringList rowMACs() const {
        QStringList macs;
        const QAbstractItemModel* rows = window->table()->model();
        for (int row = 0; row < rows->rowCount(); ++row)
            macs.append(rows->index(row, 0).data(DeviceTableModel::macRole).toString());
        return macs;
    }

    // Gives the middle of the row's cell in column 1, in viewport coordinates, which both a click
    // on the viewport and contextMenuAt take. An unknown MAC address is a non-fatal failure and
    // gives (0, 0), so the caller carries on with a point that has nothing to do with its device.
    QPoint rowPoint(const QString& mac) const {
        const QAbstractItemModel* rows = window->table()->model();
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row, 1);
            if (index.data(DeviceTableModel::macRole).toString() == mac)
                return window->table()->visualRect(index).center();
        }
        ADD_FAILURE() << "no row " << mac.toStdString();
        return QPoint();
    }

    // The click goes to the viewport because that is the widget which receives mouse events in an
    // item view.
    void clickRow(const QString& mac) {
        QTest::mouseClick(window->table()->viewport(), Qt::LeftButton, {}, rowPoint(mac));
    }

    // Separators become "---", so one list comparison covers the entries, their order and their
    // grouping.
    static QStringList texts(const QMenu& menu) {
        QStringList shown;
        for (const QAction* action : menu.actions())
            shown.append(action->isSeparator() ? QStringLiteral("---") : action->text());
        return shown;
    }

    // Held by pointer so that TearDown can end it ahead of the base and a test can replace it to
    // play a restart.
    std::unique_ptr<ContentView> window;
};

TEST_F(ContentViewTest, ShowsTheNetworkItsDevicesAndTheSelectedOne) {
    EXPECT_EQ(window->windowTitle(), "Home");
    EXPECT_GE(window->width(), 960);
    EXPECT_EQ(rowMACs().size(), 8);
    EXPECT_TRUE(window->showsEmptyInspector());

    const NetworkHeader& header = *window->networkHeader();
    EXPECT_EQ(header.wifiStat()->value(), "Home");
    EXPECT_EQ(header.wifiStat()->toolTip(), "");
    EXPECT_EQ(header.ipStat()->value(), "192.168.1.10");
    EXPECT_EQ(header.subnetStat()->value(), "192.168.1.0/24");
    EXPECT_EQ(header.routerStat()->value(), "192.168.1.1");
    EXPECT_EQ(header.onlineStat()->value(), "6 of 8");
    EXPECT_EQ(header.ratesLabel()->text(), "↓ 0 bytes/s   ↑ 0 bytes/s");

    const RouterTrafficStrip& strip = *header.strip();
    EXPECT_TRUE(strip.isVisible());
    // Asserted, not expected, because the lines around the cell texts index both cells.
    ASSERT_EQ(strip.cells().size(), 2);
    EXPECT_EQ(RouterTrafficStrip::cellTitle(*strip.cells()[0]), "Home 5 GHz · 2 devices");
    EXPECT_EQ(RouterTrafficStrip::cellFigures(*strip.cells()[0]),
              "↓ 0 bytes/s  ↑ 0 bytes/s   total ↓2.35 GB ↑1.5 MB");
    EXPECT_EQ(RouterTrafficStrip::cellTitle(*strip.cells()[1]), "LAN 1 · 1 device");
    EXPECT_EQ(strip.updatedLabel()->text(), "updated 12:00 PM");

    const StatusBar& status = *window->statusLine();
    EXPECT_EQ(status.lastScanLabel()->text(), "Last scan 12:00 PM · every 60s");
    EXPECT_FALSE(status.spinner()->isVisible());
    EXPECT_FALSE(status.errorLabel()->isVisible());
    EXPECT_TRUE(window->scanAction()->isEnabled());
    // At rest nothing animates: the idle window costs no CPU.
    for (const Spinner* spinner : window->findChildren<Spinner*>())
        EXPECT_FALSE(spinner->isAnimating());

    clickRow(laptopMAC);
    EXPECT_EQ(window->selection(), laptopMAC);
    EXPECT_FALSE(window->showsEmptyInspector());
    EXPECT_EQ(window->detailView()->device()->mac, laptopMAC);
    EXPECT_GE(window->inspectorDock()->width(), 280);
    EXPECT_LE(window->inspectorDock()->width(), 420);
    screenshot(QStringLiteral("main-window"));

    window->detailView()->verticalScrollBar()->setValue(
        window->detailView()->verticalScrollBar()->maximum());
    screenshot(QStringLiteral("main-window-inspector-history"));

    // The same inspector now has to replace the laptop's contents with those of a blocked device.
    clickRow(consoleMAC);
    const InternetAccessSection& access = *window->detailView()->internetAccess();
    EXPECT_EQ(access.statusLabel()->text(), "Blocked until Jun 1, 2025, 12:59 PM");
    EXPECT_TRUE(access.menuButton()->isEnabled());
    EXPECT_EQ(window->detailView()->usageSection()->title(),
              "Data usage (this device, from router)");
    screenshot(QStringLiteral("main-window-blocked-device"));
}

TEST_F(ContentViewTest, ScanNowWaitsWhileAScanIsSuspended) {
    // Names are due again after half an hour; their lookup then waits on the clock.
    clock.advance(1h);
    sources->nameDelay = 10s;
    // A QCoro task starts running at the call and returns at its first suspension, here the
    // delayed name lookup. The scan is therefore under way before anything awaits it, which is the
    // state the next checks look at.
    QCoro::Task<> scan = monitor->scan();
    ASSERT_TRUE(monitor->isScanning());
    EXPECT_FALSE(window->scanAction()->isEnabled());
    EXPECT_TRUE(window->statusLine()->spinner()->isVisible());
    EXPECT_TRUE(window->statusLine()->spinner()->isAnimating());
    screenshot(QStringLiteral("main-window-scanning"));

    // Moves the clock by exactly nameDelay, which releases the lookup. runTask then carries the
    // suspended scan to its end before the idle state is checked.
    clock.advance(10s);
    runTask(std::move(scan));
    EXPECT_TRUE(window->scanAction()->isEnabled());
    EXPECT_FALSE(window->statusLine()->spinner()->isVisible());
    EXPECT_FALSE(window->statusLine()->spinner()->isAnimating());
}

TEST_F(ContentViewTest, RepublishingKeepsSelectionScrollAndTyping) {
    // Enough devices for the table to scroll.
    for (int last = 40; last < 60; ++last)
        sources->findings.arpRows.append({ipOf(last), macOf(QStringLiteral("00"), last), true});
    runTask(monitor->scan());
    window->select(tvMAC);
    // The text is put in the field without Return, so it is an edit the monitor knows nothing
    // about and a republish could easily overwrite.
    window->detailView()->nameField()->setText(QStringLiteral("Typed %1").arg(2));
    QScrollBar& scroll = *window->table()->verticalScrollBar();
    // The scroll range is set once the new rows are laid out, which takes turns of the event loop.
    // With a maximum of 0 the position could only be 0, and comparing it after the next scan would
    // prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scroll.maximum() > 0; }));
    scroll.setValue(scroll.maximum() / 2);
    const int scrolled = scroll.value();

    runTask(monitor->scan());
    EXPECT_EQ(window->selection(), tvMAC);
    // value(0) gives an invalid index when nothing is selected, so a lost selection fails the
    // comparison and does not crash.
    EXPECT_EQ(
        window->table()->selectionModel()->selectedRows().value(0).data(DeviceTableModel::macRole),
        tvMAC);
    EXPECT_EQ(scroll.value(), scrolled);
    EXPECT_EQ(window->detailView()->nameField()->text(), "Typed 2");

    // Filtered out and back, the selection and the inspector stay.
    window->searchField()->setText(QStringLiteral("Anna"));
    // The laptop alone matches, so the selected TV has no row at this point and the inspector must
    // hold on to it without one.
    EXPECT_EQ(rowMACs(), QStringList{laptopMAC});
    EXPECT_EQ(window->detailView()->device()->mac, tvMAC);
    window->searchField()->clear();
    EXPECT_EQ(window->table()->selectionModel()->selectedRows().size(), 1);
}

TEST_F(ContentViewTest, RowMenuOffersBlockingCopyAndForget) {
    // Below the last row there is no menu at all.
    const QPoint belowRows(10, window->table()->viewport()->height() - 2);
    // Guards the point itself: if rows reached this far down, a null menu would be the wrong thing
    // to expect.
    ASSERT_FALSE(window->table()->indexAt(belowRows).isValid());
    EXPECT_EQ(window->contextMenuAt(belowRows), nullptr);

    const std::unique_ptr<QMenu> phone = window->contextMenuAt(rowPoint(phoneMAC));
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(texts(*phone), (QStringList{"Block internet", "---", "Copy IP address",
                                          "Copy MAC address", "---", "Forget device"}));
    // The gateway has neither the block entry nor its separator, so positions shift: "Copy IP
    // address" is at 0 here but at 2 for the phone.
    const std::unique_ptr<QMenu> gateway = window->contextMenuAt(rowPoint(gatewayMAC));
    EXPECT_EQ(texts(*gateway),
              (QStringList{"Copy IP address", "Copy MAC address", "---", "Forget device"}));

    // Positions follow the phone's list above: block 0, separator 1, IP address 2, MAC address 3.
    // The menu is a temporary that lives to the end of the statement, so its action still exists
    // while it is triggered.
    window->contextMenu(laptopMAC)->actions().at(2)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "192.168.1.9");
    window->contextMenu(laptopMAC)->actions().at(3)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), laptopMAC);
    // A device forgotten meanwhile copies nothing.
    const std::unique_ptr<QMenu> stale = window->contextMenu(QStringLiteral("00:00:00:00:00:99"));
    // The clipboard holds the laptop's MAC address from the trigger before, so finding it
    // unchanged shows that nothing was written, not even an empty text.
    stale->actions().at(0)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), laptopMAC);
}

TEST_F(ContentViewTest, ForgettingTheSelectedDeviceEmptiesTheInspector) {
    clickRow(phoneMAC);
    ASSERT_FALSE(window->showsEmptyInspector());
    const std::unique_ptr<QMenu> menu = window->contextMenuAt(rowPoint(phoneMAC));
    // "Forget device" is the last entry. No turn of the event loop follows, so the row and the
    // inspector have to be updated within the trigger itself.
    menu->actions().last()->trigger();
    EXPECT_FALSE(rowMACs().contains(phoneMAC));
    EXPECT_TRUE(window->showsEmptyInspector());
    screenshot(QStringLiteral("main-window-no-selection"));
}

TEST_F(ContentViewTest, OnlineOnlyIsRememberedAcrossRestarts) {
    EXPECT_FALSE(window->onlineOnlyAction()->isChecked());
    window->onlineOnlyAction()->trigger();
    EXPECT_EQ(rowMACs().size(), 6);

    // The new window is constructed before the assignment destroys the old one. The choice must
    // therefore be stored when the action is triggered; saving it as the old window closes would
    // come too late for this one to read.
    window = std::make_unique<ContentView>(*monitor, clock);
    EXPECT_TRUE(window->onlineOnlyAction()->isChecked());
    EXPECT_EQ(rowMACs().size(), 6);
    EXPECT_TRUE(QSettings().value(QStringLiteral("onlineOnly")).toBool());
}

TEST_F(ContentViewTest, UsageTodayHeaderNeitherSortsNorShowsAnIndicator) {
    QHeaderView& header = *window->table()->horizontalHeader();
    // Aims at the middle of the section, since a press near its edge would start a resize.
    // sectionViewportPosition takes horizontal scrolling into account.
    const auto clickHeader = [&](int column) {
        const QPoint point(header.sectionViewportPosition(column) + header.sectionSize(column) / 2,
                           header.height() / 2);
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, point);
    };
    const QStringList defaultOrder = rowMACs();
    clickHeader(DeviceTableModel::usageTodayColumn);
    // A section of -1 is Qt's way of saying that no column has the indicator.
    EXPECT_EQ(header.sortIndicatorSection(), -1);
    EXPECT_EQ(rowMACs(), defaultOrder);

    // Sorts by a column that allows it, so the next click on the usage column has an indicator and
    // an order it could wrongly disturb.
    clickHeader(DeviceTableModel::macAddressColumn);
    EXPECT_EQ(header.sortIndicatorSection(), DeviceTableModel::macAddressColumn);
    clickHeader(DeviceTableModel::usageTodayColumn);
    EXPECT_EQ(header.sortIndicatorSection(), DeviceTableModel::macAddressColumn);
    QStringList sorted = rowMACs();
    // Accepts either direction, as the test is about keeping the order and not about which way the
    // first click sorts.
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()) ||
                std::is_sorted(sorted.rbegin(), sorted.rend()));
}

TEST_F(ContentViewTest, StatusBarShowsBlockErrorsAndTheIntervalTheTimerUses) {
    // The list holds one failure: the first block shows it, and the same call repeated at the end
    // goes through and clears the label.
    router->changeFailures = {RouterError::unexpected(QStringLiteral("The filter is full."))};
    runTask(monitor->blockDevice(device(phoneMAC), std::nullopt));
    const StatusBar& status = *window->statusLine();
    EXPECT_TRUE(status.errorLabel()->isVisible());
    EXPECT_EQ(status.errorLabel()->text(), "· The filter is full.");
    // The label must follow the new interval without another scan. Its fraction is dropped, so
    // 90.5 reads as 90s.
    monitor->setScanInterval(90.5);
    EXPECT_EQ(status.lastScanLabel()->text(), "Last scan 12:00 PM · every 90s");
    screenshot(QStringLiteral("main-window-block-error"));

    runTask(monitor->blockDevice(device(phoneMAC), std::nullopt));
    EXPECT_FALSE(status.errorLabel()->isVisible());
}

TEST_F(ContentViewTest, ChangesThatCannotBeSavedAreSaidInTheStatusBarAndTheInspector) {
    // A link in place of the history's lock file: every save is refused until it goes.
    const QString lock = historyLockPath(historyFileURL(gatewayMAC));
    // The lock file has to go first, because a link cannot be created under a name that exists.
    ASSERT_TRUE(QFile::remove(lock));
    ASSERT_TRUE(QFile::link(homePath() + QStringLiteral("/elsewhere"), lock));
    window->select(tvMAC);
    QLineEdit& name = *window->detailView()->nameField();
    name.setText(QStringLiteral("Living room %1").arg(QStringLiteral("TV")));
    // setText does not emit returnPressed, so the signal that stores the name is sent by hand.
    Q_EMIT name.returnPressed();

    const QString said = QStringLiteral("Changes can't be saved: ") + lock +
                         QStringLiteral(" is a symbolic link, which Velmora never writes through (") +
                         appSupportPath() + QStringLiteral("/networks). They'll be saved once the "
                                                           "folder can be written again.");
    const StatusBar& status = *window->statusLine();
    EXPECT_TRUE(status.saveErrorLabel()->isVisible());
    EXPECT_EQ(status.saveErrorLabel()->text(), QStringLiteral("· ") + said);
    EXPECT_TRUE(window->detailView()->saveErrorNote()->isVisible());
    EXPECT_EQ(window->detailView()->saveErrorNote()->text(), said);
    screenshot(QStringLiteral("main-window-save-error"));

    ASSERT_TRUE(QFile::remove(lock));
    // With the link gone, the next scan saves. Reading the file back shows that the name entered
    // during the failure was kept in memory and not lost.
    runTask(monitor->scan());
    EXPECT_FALSE(status.saveErrorLabel()->isVisible());
    EXPECT_FALSE(window->detailView()->saveErrorNote()->isVisible());
    EXPECT_EQ(loadHistory(gatewayMAC).devices.value(tvMAC).customName, "Living room TV");
}

TEST_F(ContentViewTest, TheNameFieldStartsAfreshEachTimeTheInspectorAppears) {
    window->select(tvMAC);
    QLineEdit& name = *window->detailView()->nameField();
    const QString stored = name.text();
    struct Case {
        const char* what;
        std::function<void()> away;
        std::function<void()> back;
    };
    // The cases share one window and run in order. Each ends with the TV shown again, which is
    // where the next one starts.
    const Case cases[] = {
        {"another device, then this one again", [&] { window->select(laptopMAC); },
         [&] { window->select(tvMAC); }},
        {"no selection, then this device again", [&] { window->table()->clearSelection(); },
         [&] { window->select(tvMAC); }},
        {"the inspector closed and opened", [&] { window->detailsAction()->trigger(); },
         [&] { window->detailsAction()->trigger(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        name.setText(QStringLiteral("Forgotten %1").arg(1));
        c.away();
        // Switching to another device may leave the inspector visible, and then the abandoned text
        // must be gone at once. Where leaving hides it, the check after back() has to do.
        if (window->detailView()->isVisible()) {
            EXPECT_NE(name.text(), QStringLiteral("Forgotten 1"));
        }
        c.back();
        ASSERT_TRUE(window->detailView()->isVisible());
        EXPECT_EQ(name.text(), stored);
    }
    // Abandoned text must not have been stored on the way out either.
    EXPECT_EQ(device(tvMAC).customName.value_or(QString()), stored);
}

TEST_F(ContentViewTest, ColumnsKeepTheirMinimumWidths) {
    QHeaderView& header = *window->table()->horizontalHeader();
    // Indexed by column, in the model's order, so a new column needs its own number here; one left
    // out would count as 0. Together they come to 930 pixels.
    const int minimums[DeviceTableModel::columns] = {200, 80, 80, 70, 90, 90, 140, 90, 90};
    // Squeezed one by one, as a drag on the header's edge does.
    for (int column = 0; column < DeviceTableModel::columns; ++column) {
        SCOPED_TRACE(column);
        // 10 is below the smallest minimum, 70, so the header has to stop each section at exactly
        // its own limit.
        header.resizeSection(column, 10);
        EXPECT_EQ(header.sectionSize(column), minimums[column]);
    }
    // The narrowest window, whose last column takes what is left.
    window->resize(window->minimumSize());
    // The X server answers a resize later, so the widths are read after the new size has arrived
    // and the layouts have settled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == window->minimumSize(); }));
    for (int level = 0; level < 8; ++level)
        QCoreApplication::processEvents();
    for (int column = 0; column < DeviceTableModel::columns; ++column) {
        SCOPED_TRACE(column);
        EXPECT_GE(header.sectionSize(column), minimums[column]);
    }
}

// The rows' pixels that are of the block badge's red.
int redPixels(const QImage& image, const QRect& area) {
    int red = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Red must exceed the stronger of the other two channels by more than 60. (200, 60,
            // 50) leads by 140 and counts; a grey such as (128, 128, 128) leads by 0 and a pale
            // (255, 230, 220) by 25, so neither does.
            red += pixel.red() - std::max(pixel.green(), pixel.blue()) > 60 ? 1 : 0;
        }
    return red;
}

TEST_F(ContentViewTest, TheBlockedBadgeStaysInsideTheDeviceCell) {
    // A long name and the longest badge, in the narrowest "Device" column.
    monitor->setCustomName(consoleMAC, QStringLiteral("The game console in the living room %1")
                                           .arg(QStringLiteral("downstairs")));
    QHeaderView& header = *window->table()->horizontalHeader();
    header.resizeSection(DeviceTableModel::deviceColumn, 200);
    QCoreApplication::processEvents();

    const QAbstractItemModel* rows = window->table()->model();
    for (const QString& mac : {consoleMAC, kidMAC}) {
        SCOPED_TRACE(mac.toStdString());
        // indexOf gives -1 for a device without a row, which the assertion stops before the number
        // is used as a row.
        const int row = static_cast<int>(rowMACs().indexOf(mac));
        ASSERT_GE(row, 0);
        const QRect device = window->table()->visualRect(rows->index(row, 0));
        const QRect brand = window->table()->visualRect(rows->index(row, 1));
        // Grabs the viewport, not the table, so that the cell rectangles from visualRect fit the
        // picture without an offset for the headers.
        const QImage shown = window->table()->viewport()->grab().toImage();
        // Past the status dot, the red is the badge's: inside its cell, none in the next.
        const QRect badgeSide = device.adjusted(device.width() / 2, 0, 0, 0);
        EXPECT_GT(redPixels(shown, badgeSide), 20);
        EXPECT_EQ(redPixels(shown, brand), 0);
    }
    screenshot(QStringLiteral("main-window-narrow-device-column"));
}

TEST_F(ContentViewTest, TheInspectorNeverScrollsSideways) {
    // A long name from the network, with nowhere to break it.
    sources->names.hostNames.insert(
        ipOf(31), QStringLiteral("android-%1.fritz.box").arg(QStringLiteral("3f2a9c0d1e4b5a6f7c8d9e0f")));
    // An hour makes the names due again, so this scan looks up the long host name.
    clock.advance(1h);
    runTask(monitor->scan());
    const QStringList everyKind = {laptopMAC, tvMAC,      printerMAC, kidMAC,
                                   consoleMAC, phoneMAC, gatewayMAC, thisMAC};
    for (const QString& mac : everyKind) {
        SCOPED_TRACE(mac.toStdString());
        window->select(mac);
        for (int level = 0; level < 8; ++level)
            QCoreApplication::processEvents();
        const QScrollArea& inspector = *window->detailView();
        // A maximum of 0 means no content extends past the viewport's width.
        EXPECT_EQ(inspector.horizontalScrollBar()->maximum(), 0);
        EXPECT_LE(inspector.widget()->width(), inspector.viewport()->width());
    }
    window->select(consoleMAC);
    screenshot(QStringLiteral("main-window-inspector-long-name"));
}

// Fractions are cut, yet a positive interval shows at least 1. Zero, negative, NaN and infinite
// values fall back to 60. 1e30 stops at 7 * 86400 = 604800 seconds; it is far beyond qint64, so it
// has to be limited before it is converted.
TEST(StatusBarInterval, ShowsWhatTheScanTimerUses) {
    const struct {
        double interval;
        qint64 shown;
    } cases[] = {
        {60, 60},
        {90.5, 90},
        {0.4, 1},
        {0, 60},
        {-5, 60},
        {std::numeric_limits<double>::quiet_NaN(), 60},
        {std::numeric_limits<double>::infinity(), 60},
        {1e30, 7 * 86400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        EXPECT_EQ(StatusBar::shownScanInterval(c.interval), c.shown);
    }
}

// Before any scan: no network, no devices, no links.
class NetworkHeaderWithoutNetworkTest : public RouterMonitorTest {};

TEST_F(NetworkHeaderWithoutNetworkTest, ShowsPlaceholders) {
    NetworkHeader header(*monitor);
    EXPECT_EQ(header.wifiStat()->value(), "Name hidden");
    EXPECT_EQ(header.wifiStat()->toolTip(),
              "The Wi-Fi name is shown when this computer is connected over Wi-Fi and its "
              "wireless driver reports the network's name.");
    for (const Stat* stat : {header.ipStat(), header.subnetStat(), header.routerStat()})
        EXPECT_EQ(stat->value(), "—");
    EXPECT_EQ(header.onlineStat()->value(), "0 of 0");
    // The header is not shown here, so isVisible would be false for its children whatever their
    // state. isHidden tells whether the strip itself was hidden.
    EXPECT_TRUE(header.strip()->isHidden());
    EXPECT_TRUE(header.strip()->updatedLabel()->isHidden());
    EXPECT_EQ(header.totalsLabel()->text(), "Since launch ↓0 bytes ↑0 bytes");

    StatusBar status(*monitor);
    EXPECT_TRUE(status.lastScanLabel()->isHidden());
    ContentView window(*monitor, clock);
    // Without a network name the title has a fixed text, where the fixture's network gives "Home".
    EXPECT_EQ(window.windowTitle(), "Velmora");
}

}  // namespace
}  // namespace velmora::test
