#include "ui/menubarview.h"
#include "ui/viewstest.h"

#include "app/trayicon.h"
#include "ui/elidedlabel.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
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
    auto* row = view->findChild<QWidget*>(laptopMAC);
    ASSERT_NE(row, nullptr);
    auto* name = row->findChild<ElidedLabel*>();
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->shownText().endsWith(QStringLiteral("…"))) << name->shownText().toStdString();
    auto* phoneRow = view->findChild<QWidget*>(phoneMAC);
    ASSERT_NE(phoneRow, nullptr);
    QStringList texts;
    for (QLabel* label : phoneRow->findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Unknown (private MAC) · %1").arg(phoneIP)))
        << texts.join(QStringLiteral(" | ")).toStdString();

    if (hasDisplay()) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(view->grab().save(screenshotPath(QStringLiteral("menu-bar-window"))));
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
