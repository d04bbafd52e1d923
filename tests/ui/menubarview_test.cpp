#include "ui/menubarview.h"
#include "ui/viewstest.h"

#include "app/trayicon.h"
#include "ui/menubarrows.h"
#include "ui/uistyle.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

class MenuBarViewTest : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        view = std::make_unique<MenuBarView>(*monitor, clock);
        view->show();
    }
    void TearDown() override {
        view.reset();
        ViewsTest::TearDown();
    }

    std::unique_ptr<MenuBarView> view;
};

TEST_F(MenuBarViewTest, ListsTheOnlineDevicesInAddressOrder) {
    QList<std::uint32_t> keys;
    for (const QString& mac : view->rowMACs()) {
        EXPECT_TRUE(device(mac).isOnline()) << mac.toStdString();
        keys.append(device(mac).ipSortKey());
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(view->rowMACs().size(), monitor->onlineCount());
    // .9 before .30 and .31: numbers, not text.
    EXPECT_LT(view->rowMACs().indexOf(laptopMAC), view->rowMACs().indexOf(kidMAC));
    EXPECT_FALSE(view->rowMACs().contains(tvMAC));
    EXPECT_EQ(view->count()->text(), QStringLiteral("%1 online").arg(monitor->onlineCount()));
    EXPECT_EQ(view->width(), MenuBarView::contentWidth);
    EXPECT_LE(view->list()->maximumHeight(), MenuBarView::listMaximumHeight);

    // A long name is cut to the row; the maker and address line says whose MAC is private.
    monitor->setCustomName(laptopMAC, QStringLiteral("A very long name %1").arg(QString(60, u'x')));
    QCoreApplication::processEvents();
    const MenuBarRowModel& rows = view->rows();
    const QModelIndex laptop = rows.index(int(view->rowMACs().indexOf(laptopMAC)));
    const QRect rowRect(0, 0, MenuBarView::contentWidth - 2 * MenuBarView::padding, 40);
    const MenuBarRowDelegate::Layout layout = view->rowDelegate().layoutRow(rowRect, laptop);
    EXPECT_TRUE(layout.shownName.endsWith(QStringLiteral("…"))) << layout.shownName.toStdString();
    EXPECT_FALSE(layout.timeText.isEmpty());
    const QModelIndex phone = rows.index(int(view->rowMACs().indexOf(phoneMAC)));
    EXPECT_EQ(phone.data(MenuBarRowModel::secondLineRole).toString(),
              QStringLiteral("Unknown (private MAC) · %1").arg(phoneIP));

    if (hasDisplay()) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(view->grab().save(screenshotPath(QStringLiteral("menu-bar-window"))));
    }
}

TEST_F(MenuBarViewTest, FollowsOnlyWhatItShowsAndUpdatesRowsInPlace) {
    QCoreApplication::processEvents();
    QSignalSpy resets(&view->rows(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(&view->rows(), &QAbstractItemModel::dataChanged);
    // The traffic tick, router and status texts are none of the window's business.
    monitor->updateUsage();
    clock.advance(3s);
    EXPECT_EQ(resets.count() + changes.count(), 0);

    // A rescan that finds the same devices changes rows in place.
    const QStringList before = view->rowMACs();
    runTask(monitor->scan());
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(view->rowMACs(), before);

    // A renamed device keeps its row; the name follows.
    monitor->setCustomName(kidMAC, QStringLiteral("Homework"));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(view->rows().index(int(view->rowMACs().indexOf(kidMAC))).data().toString(),
              QStringLiteral("Homework"));

    // A device that leaves takes its row with it.
    monitor->forgetDevice(kidMAC);
    EXPECT_FALSE(view->rowMACs().contains(kidMAC));
    EXPECT_EQ(view->count()->text(), QStringLiteral("%1 online").arg(monitor->onlineCount()));
}

// The window is as tall as what it shows, whether it is open or is opened later: the rows up to
// the list's largest height, and with nobody online only the header, one divider and the footer.
TEST_F(MenuBarViewTest, FitsItsHeightToTheRowsOnline) {
    const int hostsBeyond = 24;  // more rows than the list's largest height holds
    const auto visibleDividers = [](const MenuBarView& shown) {
        int count = 0;
        for (const QFrame* frame : shown.findChildren<QFrame*>(Qt::FindDirectChildrenOnly))
            count += frame->frameShape() == QFrame::HLine && frame->isVisibleTo(&shown) ? 1 : 0;
        return count;
    };
    const auto expectFitted = [&](MenuBarView& shown, int online) {
        EXPECT_EQ(shown.rowMACs().size(), online);
        EXPECT_EQ(shown.count()->text(), QStringLiteral("%1 online").arg(online));
        EXPECT_EQ(shown.width(), MenuBarView::contentWidth);
        EXPECT_EQ(shown.height(), shown.sizeHint().height()) << "blank below the footer";
        QListView* list = shown.list();
        if (online == 0) {
            EXPECT_FALSE(list->isVisibleTo(&shown));
            EXPECT_EQ(visibleDividers(shown), 1);
            return;
        }
        EXPECT_TRUE(list->isVisibleTo(&shown));
        EXPECT_EQ(visibleDividers(shown), 2);
        EXPECT_LE(list->height(), MenuBarView::listMaximumHeight);
        list->doItemsLayout();
        const QRect last = list->visualRect(shown.rows().index(online - 1));
        if (online < hostsBeyond) {
            // Every row shows whole and the list ends with the last one.
            EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
            EXPECT_GE(list->viewport()->height(), last.bottom() + 1);
            EXPECT_LE(list->viewport()->height(), last.bottom() + 1 + 2 * list->spacing());
        } else {
            EXPECT_EQ(list->height(), MenuBarView::listMaximumHeight);
            EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
        }
    };

    struct Case {
        const char* what;
        int online;
        bool hidden;  // the count changes while the window is closed
    } cases[] = {
        {"nobody", 0, false},
        {"one", 1, false},
        {"several", 4, false},
        {"more than it holds", hostsBeyond + 2, false},
        {"nobody again", 0, false},
        {"several again", 3, false},
        {"nobody while closed", 0, true},
        {"many while closed", hostsBeyond, true},
        {"one while closed", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.hidden)
            view->hide();
        setOnlineCount(c.online);
        if (c.hidden) {
            // As the tray opens it: read, sized, placed, then shown.
            view->refresh();
            const QSize placed = view->size();
            view->show();
            EXPECT_EQ(view->size(), placed);
        }
        QCoreApplication::processEvents();
        expectFitted(*view, c.online);
    }

    // Built while nobody is online, as the tray's window is at start: fitted before it is shown.
    view.reset();
    setOnlineCount(0);
    MenuBarView built(*monitor, clock);
    built.adjustSize();
    const QSize placed = built.size();
    built.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(built.size(), placed);
    expectFitted(built, 0);
    if (hasDisplay()) {
        EXPECT_TRUE(
            built.grab().save(screenshotPath(QStringLiteral("menu-bar-window-nobody-online"))));
    }
}

// On a screen with less room than the window wants, the list gives up its height and scrolls;
// the header and the footer stay whole.
TEST_F(MenuBarViewTest, AHeightLimitShortensTheListAndKeepsTheFooter) {
    view->hide();
    view = std::make_unique<MenuBarView>(*monitor, clock);
    view->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setOnlineCount(30);
    view->refresh();
    const int unlimited = view->height();
    const int limit = unlimited - 150;
    view->setHeightLimit(limit);
    view->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->height(), limit);
    EXPECT_LT(view->list()->height(), MenuBarView::listMaximumHeight);
    EXPECT_GT(view->list()->verticalScrollBar()->maximum(), 0);
    const QRect footer(view->quitButton()->mapTo(view.get(), QPoint()), view->quitButton()->size());
    EXPECT_TRUE(view->rect().contains(footer)) << footer.bottom() << " > " << view->rect().bottom();

    // With room again, it is as tall as before.
    view->setHeightLimit(unlimited + 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->height(), unlimited);
}

// The time connected keeps its room at the row's end however long the maker's name is; the maker
// and address wrap instead of pushing it out of the window.
TEST(MenuBarRowDelegateTest, TheTimeConnectedIsNeverPushedOutOfTheRow) {
    ManualClock clock;
    QStandardItemModel model;
    const QString makers[] = {
        QStringLiteral("Apple · 192.168.1.9"),
        QStringLiteral("Guangzhou Shiyuan Electronic Technology Company Limited and Partners · "
                       "192.168.100.200"),
    };
    for (const QString& maker : makers) {
        for (const bool blocked : {false, true}) {
            SCOPED_TRACE(maker.toStdString() + (blocked ? " blocked" : ""));
            auto* item = new QStandardItem(QStringLiteral("Living Room Television"));
            item->setData(maker, MenuBarRowModel::secondLineRole);
            item->setData(clock.now().addSecs(-(2 * 3600 + 5 * 60)), MenuBarRowModel::onlineSinceRole);
            if (blocked)
                item->setData(QStringLiteral("Blocked · 59m left"), MenuBarRowModel::badgeTextRole);
            model.appendRow(item);
            const QModelIndex index = model.indexFromItem(item);

            MenuBarRowDelegate delegate(clock);
            const int width = MenuBarView::contentWidth - 2 * MenuBarView::padding - 16;
            const QRect row(0, 0, width, delegate.rowHeight(width, index));
            const MenuBarRowDelegate::Layout layout = delegate.layoutRow(row, index);
            EXPECT_EQ(layout.timeText, QStringLiteral("2h 5m"));
            EXPECT_TRUE(row.contains(layout.time)) << layout.time.right() << " > " << row.right();
            EXPECT_GE(layout.time.width(),
                      QFontMetrics(captionFont()).horizontalAdvance(layout.timeText));
            EXPECT_LT(layout.secondLine.right(), (blocked ? layout.badge : layout.time).left());
            EXPECT_LT(layout.name.right(), (blocked ? layout.badge : layout.time).left());
            if (blocked) {
                EXPECT_LT(layout.badge.right(), layout.time.left());
            }
            EXPECT_TRUE(row.contains(layout.secondLine));  // wrapped, not cut
        }
    }
}

TEST_F(MenuBarViewTest, RefreshIsDisabledWhileScanningAndOpenAsksForTheMainWindow) {
    sources->sweepDelay = 1s;
    const int sweeps = sources->sweeps;
    view->refreshButton()->click();
    EXPECT_TRUE(monitor->isScanning());
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    view->refreshButton()->click();
    EXPECT_EQ(sources->sweeps, sweeps + 1);
    clock.advance(1s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor->isScanning(); }, 10000));
    EXPECT_TRUE(view->refreshButton()->isEnabled());

    QSignalSpy open(view.get(), &MenuBarView::openMainWindowRequested);
    QSignalSpy quit(view.get(), &MenuBarView::quitRequested);
    view->openButton()->click();
    view->quitButton()->click();
    EXPECT_EQ(open.count(), 1);
    EXPECT_EQ(quit.count(), 1);
}

TEST(PopupPositionTest, SitsByTheIconOrTheCursorInsideTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QSize popup(320, 400);
    struct Case {
        const char* what;
        QRect icon;
        QPoint cursor;
        QPoint expected;
    } cases[] = {
        {"icon at the top right", QRect(1250, 0, 24, 24), {}, {960, 24}},
        {"icon at the bottom", QRect(600, 776, 24, 24), {}, {451, 376}},
        {"no icon geometry: the cursor", QRect(), {100, 10}, {0, 11}},
        {"cursor low", QRect(), {640, 790}, {480, 390}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(popupPosition(c.icon, c.cursor, popup, screen), c.expected);
    }
}

}  // namespace
}  // namespace velmora::test
