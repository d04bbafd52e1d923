/*
 * Checks the device table as its user meets it: which rows appear, in what order, and what the
 * cells return for their roles. The fixture puts a filter model on top of the table model, and
 * both draw on the monitor and clock the base fixture provides. Order, search and the online-only
 * switch are tested through the filter model, cell contents directly on the table model. Cells are
 * looked up by MAC, so those tests don't depend on where sorting put a row. The last two tests
 * take the subtitle function and the model's change signals on their own.
 */
#include "ui/devicetablemodel.h"
#include "discovery/deviceclassifier.h"
#include "ui/devicefiltermodel.h"
#include "ui/uistyle.h"
#include "ui/viewstest.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class DeviceTableModelTest : public ViewsTest {
protected:
    // The base class runs first because the table model is built from its monitor.
    void SetUp() override {
        ViewsTest::SetUp();
        model = std::make_unique<DeviceTableModel>(*monitor, clock);
        rows = std::make_unique<DeviceFilterModel>(*model);
    }

    // The reverse of SetUp: the filter model goes before the table model it was built on, and that
    // before the base class ends.
    void TearDown() override {
        rows.reset();
        model.reset();
        ViewsTest::TearDown();
    }

    // Reads the MACs as the filter model presents them, so one comparison checks both which rows
    // pass and how they are sorted.
    QStringList shownMACs() const {
        QStringList macs;
        for (int row = 0; row < rows->rowCount(); ++row)
            macs.append(rows->index(row, 0).data(DeviceTableModel::macRole).toString());
        return macs;
    }

    // Asks the table model, not the filter, so a search or a sort has no effect on it. An unknown
    // MAC records a failure and gives an invalid QVariant, so the optional is not dereferenced
    // while empty and the test can go on.
    QVariant cell(const QString& mac, int column, int role = Qt::DisplayRole) const {
        const std::optional<int> row = model->rowOf(mac);
        EXPECT_TRUE(row) << mac.toStdString();
        return row ? model->index(*row, column).data(role) : QVariant();
    }

    std::unique_ptr<DeviceTableModel> model;
    std::unique_ptr<DeviceFilterModel> rows;
};

// Nothing has called sort() yet, so this is the default order: six online devices, then the
// printer and the TV.
TEST_F(DeviceTableModelTest, OnlineDevicesComeFirstEachGroupByNumericAddress) {
    // .9 before .10; the offline printer without an address counts as 0 and leads its group.
    EXPECT_EQ(shownMACs(), (QStringList{gatewayMAC, laptopMAC, thisMAC, phoneMAC, kidMAC,
                                        consoleMAC, printerMAC, tvMAC}));
}

TEST_F(DeviceTableModelTest, HeaderSortOrdersByTheColumnsValueAndUsageRefuses) {
    rows->sort(DeviceTableModel::connectedColumn, Qt::AscendingOrder);
    // Offline devices have the earliest date; ties keep the order the rows had.
    EXPECT_EQ(shownMACs().mid(0, 2), (QStringList{printerMAC, tvMAC}));

    // A header sort doesn't keep the online devices on top: the TV is offline and still leads by
    // its address, while the printer, without one, ends last.
    rows->sort(DeviceTableModel::ipAddressColumn, Qt::DescendingOrder);
    EXPECT_EQ(shownMACs().first(), tvMAC);
    EXPECT_EQ(shownMACs().last(), printerMAC);

    // The usage column can't be sorted by. The request is ignored and the sort column stays the
    // one from the call before.
    rows->sort(DeviceTableModel::usageTodayColumn, Qt::AscendingOrder);
    EXPECT_EQ(rows->sortColumn(), DeviceTableModel::ipAddressColumn);
}

TEST_F(DeviceTableModelTest, SearchMatchesSevenFieldsAsTyped) {
    const struct {
        const char* search;
        // In the default order; an empty list means that no row may match.
        QStringList found;
    } cases[] = {
        {"", {gatewayMAC, laptopMAC, thisMAC, phoneMAC, kidMAC, consoleMAC, printerMAC, tvMAC}},
        // Capitals find the lower-case host name, and the manufacturer's own text.
        {"ANNAS-LAPTOP", {laptopMAC}},
        {"APPLE, INC", {laptopMAC}},
        {"living ROOM", {tvMAC}},
        {"da:1b", {printerMAC}},
        {"192.168.1.9", {laptopMAC}},
        // A trailing blank must be matched too.
        {"192.168.1.9 ", {}},
        // The phone's name on the router is its display name; the laptop's Bonjour name too.
        {"bens-phone", {phoneMAC}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        // Each search replaces the one before, so the cases don't narrow each other.
        rows->setSearch(QString::fromUtf8(c.search));
        EXPECT_EQ(shownMACs(), c.found);
    }
}

TEST_F(DeviceTableModelTest, TextOnlyInABonjourNameBehindACustomNameFindsNothing) {
    monitor->setCustomName(laptopMAC, QStringLiteral("Work %1").arg(QStringLiteral("machine")));
    rows->setSearch(QStringLiteral("Anna's"));
    EXPECT_EQ(shownMACs(), QStringList());
    // Finding the row by its custom name, typed with other capitals, shows that the empty result
    // above came from the search text and not from a lost row.
    rows->setSearch(QStringLiteral("work MACHINE"));
    EXPECT_EQ(shownMACs(), QStringList{laptopMAC});
}

TEST_F(DeviceTableModelTest, OnlineOnlyHidesDevicesWhoseLastSessionEnded) {
    rows->setOnlineOnly(true);
    EXPECT_EQ(shownMACs(),
              (QStringList{gatewayMAC, laptopMAC, thisMAC, phoneMAC, kidMAC, consoleMAC}));
}

TEST_F(DeviceTableModelTest, CellsShowTheirTextsHelpAndStyles) {
    using Model = DeviceTableModel;
    // The style role carries the enum as an int, so the expected value is wrapped the same way
    // before the two are compared.
    const auto style = [](TextStyle s) { return QVariant(static_cast<int>(s)); };
    EXPECT_EQ(cell(printerMAC, Model::ipAddressColumn), "—");
    EXPECT_EQ(cell(laptopMAC, Model::ipAddressColumn), "192.168.1.9");

    // The lock marks a private address (da:), not d8:.
    EXPECT_FALSE(cell(printerMAC, Model::macAddressColumn, Qt::DecorationRole).isNull());
    EXPECT_EQ(cell(printerMAC, Model::macAddressColumn, Qt::ToolTipRole),
              "Private (randomised) Wi-Fi address – manufacturer can't be read from it");
    EXPECT_TRUE(cell(tvMAC, Model::macAddressColumn, Qt::DecorationRole).isNull());
    EXPECT_TRUE(cell(tvMAC, Model::macAddressColumn, Qt::ToolTipRole).isNull());

    // A count of zero and no count at all are different: this computer shows its zeros, the phone
    // shows a faint dash.
    EXPECT_EQ(cell(thisMAC, Model::usageTodayColumn), "↓0 bytes ↑0 bytes");
    EXPECT_EQ(cell(phoneMAC, Model::usageTodayColumn), "—");
    EXPECT_EQ(cell(phoneMAC, Model::usageTodayColumn, Model::styleRole),
              style(TextStyle::tertiary));

    EXPECT_EQ(cell(phoneMAC, Model::connectedViaColumn), "Home 5 GHz");
    EXPECT_EQ(cell(phoneMAC, Model::connectedViaColumn, Qt::ToolTipRole),
              "2 devices share this connection");
    EXPECT_EQ(cell(tvMAC, Model::connectedViaColumn), "—");

    EXPECT_EQ(cell(laptopMAC, Model::brandColumn), "Apple");
    EXPECT_EQ(cell(laptopMAC, Model::brandColumn, Model::styleRole), style(TextStyle::primary));
    EXPECT_EQ(cell(phoneMAC, Model::brandColumn), "Unknown (private MAC)");
    EXPECT_EQ(cell(phoneMAC, Model::brandColumn, Model::styleRole), style(TextStyle::secondary));

    // Online since the scan reopened the session an hour and a minute ago.
    EXPECT_EQ(cell(kidMAC, Model::connectedColumn), "1h 1m");
    // Once offline, a device shows when it was last seen in place of a running time.
    EXPECT_EQ(cell(tvMAC, Model::connectedColumn), "Last seen May 25, 2025, 12:00 PM");
    EXPECT_EQ(cell(tvMAC, Model::connectedColumn, Model::styleRole), style(TextStyle::secondary));

    EXPECT_EQ(cell(thisMAC, Model::deviceColumn, Model::tagsRole), QStringList{"This computer"});
    EXPECT_EQ(cell(gatewayMAC, Model::deviceColumn, Model::tagsRole), QStringList{"Router"});
    EXPECT_EQ(cell(kidMAC, Model::deviceColumn, Qt::ToolTipRole), "Internet blocked");
    EXPECT_EQ(cell(laptopMAC, Model::deviceColumn, Qt::ToolTipRole), "Connected");
    EXPECT_EQ(cell(tvMAC, Model::deviceColumn, Qt::ToolTipRole), "Not connected");
    EXPECT_EQ(cell(kidMAC, Model::deviceColumn, Model::badgeTextRole), "Blocked");
    // A block that ends by itself adds the time left; the kid's badge above has no time to show.
    EXPECT_EQ(cell(consoleMAC, Model::deviceColumn, Model::badgeTextRole), "Blocked · 59m left");
    EXPECT_EQ(cell(laptopMAC, Model::deviceColumn, Model::badgeTextRole), "");
}

TEST_F(DeviceTableModelTest, SubtitleJoinsModelNameAndHostNameOtherThanTheName) {
    Device named;
    named.mac = macOf(QStringLiteral("00"), 50);
    // Gives "MacBookPro18,1", a code for which the classifier has to know a name.
    named.model = QStringLiteral("MacBookPro%1,1").arg(18);
    const QString modelName = DeviceClassifier::classify(named).modelName.value_or(QString());
    // Without a model name the two expectations below would test nothing, so the test stops here.
    ASSERT_FALSE(modelName.isEmpty());
    // The model name is the display name and there is no host name: no second line.
    EXPECT_EQ(DeviceTableModel::subtitle(named, named.displayName()), std::nullopt);

    // The custom name now takes the first line, which frees the model name for the second. The
    // host name joins it without its ending: "annas-mbp.local" is shown as "annas-mbp".
    named.customName = QStringLiteral("Work");
    named.hostname = QStringLiteral("annas-mbp.%1").arg(QStringLiteral("local"));
    EXPECT_EQ(DeviceTableModel::subtitle(named, named.displayName()),
              modelName + QStringLiteral(" · annas-mbp"));
}

TEST_F(DeviceTableModelTest, UsageTickTouchesOnlyTimeAndUsageColumns) {
    QList<int> columns;
    QObject::connect(model.get(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         // One signal can span several columns, so the whole range counts, and
                         // each column is noted once however many rows report it.
                         for (int column = from.column(); column <= to.column(); ++column)
                             if (!columns.contains(column))
                                 columns.append(column);
                     });
    int resets = 0;
    QObject::connect(model.get(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    monitor->updateUsage();
    // A reset makes attached views drop their selection, which a periodic tick must not do.
    EXPECT_EQ(resets, 0);
    // Sorting makes the result independent of the order of the signals. The expected list below
    // therefore has to name its columns by rising number.
    std::sort(columns.begin(), columns.end());
    // The device column only for the blocked rows, whose time left runs down.
    EXPECT_EQ(columns,
              (QList<int>{DeviceTableModel::deviceColumn, DeviceTableModel::connectedColumn,
                          DeviceTableModel::usageTodayColumn}));
}

}  // namespace
}  // namespace velmora::test
