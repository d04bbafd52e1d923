#include "ui/contentview.h"
#include "ui/devicedetailview.h"
#include "ui/formrows.h"
#include "ui/internetaccesssection.h"
#include "ui/menubarview.h"
#include "ui/networkheader.h"
#include "ui/routertrafficstrip.h"
#include "ui/settingsview.h"
#include "ui/stat.h"
#include "ui/statusbar.h"
#include "ui/viewstest.h"
#include "ui/wrappingtext.h"

#include "router/routererror.h"

#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// Names and texts that come from the network, each carrying markup that a label guessing its
// format would draw: bold text and a large image from this machine's disk.
class OutsideTextTest : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        const QString image = folder.filePath(QStringLiteral("big.png"));
        QImage big(imageSide, imageSide, QImage::Format_RGB32);
        big.fill(Qt::magenta);
        ASSERT_TRUE(big.save(image));
        markup = QStringLiteral("<b>x</b><img src=\"%1\">").arg(image);

        // A Wi-Fi name, a router's link and client names, a NetBIOS name, all of one scan.
        sources->network->ssid = markup;
        router->reading.links.first().name = markup;
        router->reading.clients.first().hostName = markup;  // the phone's name on the router
        laptopName = markup + QStringLiteral(" laptop");
        sources->names.netbiosNames.insert(ipOf(9), laptopName);
        clock.advance(1801s);
        router->reading.takenAt = clock.now();
        runTask(monitor->scan());
        // The router's own words, in a failed block and a failed sign-in.
        router->changeFailures = {RouterError::unexpected(markup)};
        runTask(monitor->blockDevice(device(phoneMAC), std::nullopt));
        router->signInFailures = {RouterError::wrongPassword(markup)};
        runTask(monitor->refreshRouter());
    }

    static constexpr int imageSide = 600;
    QTemporaryDir folder;
    QString markup;
    QString laptopName;
};

TEST_F(OutsideTextTest, EveryLabelOfEveryWindowShowsItsTextAsItStands) {
    ASSERT_EQ(monitor->blockError(), markup);
    ASSERT_EQ(monitor->routerStatus(), QStringLiteral("The router said: ") + markup);

    ContentView window(*monitor, clock);
    window.resize(1280, 760);
    window.show();
    window.select(phoneMAC);
    MenuBarView menu(*monitor, clock);
    menu.show();
    SettingsServices services;
    SettingsView settings(*monitor, services);
    settings.show();
    for (QWidget* shown : std::initializer_list<QWidget*>{&window, &menu, &settings})
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    for (int level = 0; level < 8; ++level)
        QCoreApplication::processEvents();

    // Where each text is expected, as it stands.
    const DeviceDetailView& inspector = *window.detailView();
    EXPECT_EQ(inspector.nameLabel()->text(), markup);
    EXPECT_EQ(inspector.identityRows()->value(QStringLiteral("Name on router")), markup);
    EXPECT_EQ(inspector.internetAccess()->errorLabel()->text(), markup);
    EXPECT_EQ(window.networkHeader()->wifiStat()->value(), markup);
    EXPECT_EQ(RouterTrafficStrip::cellTitle(*window.networkHeader()->strip()->cells().first()),
              markup + QStringLiteral(" · 2 devices"));
    EXPECT_EQ(window.statusLine()->errorLabel()->text(), QStringLiteral("· ") + markup);
    EXPECT_EQ(settings.routerStatusLine()->text(), QStringLiteral("The router said: ") + markup);
    window.select(laptopMAC);
    EXPECT_EQ(inspector.identityRows()->value(QStringLiteral("Windows name")), laptopName);
    window.select(phoneMAC);

    // And every label of the three windows, whatever it holds now or later, is plain text:
    // none of them draws the image.
    int carrying = 0;
    for (QWidget* shown : std::initializer_list<QWidget*>{&window, &menu, &settings}) {
        for (const QLabel* label : shown->findChildren<QLabel*>()) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            if (!label->text().contains(markup))
                continue;
            ++carrying;
            EXPECT_LT(label->sizeHint().height(), imageSide / 3);
        }
        // The inspector's values and name, which wrap and can be copied, likewise.
        for (const WrappingText* text : shown->findChildren<WrappingText*>()) {
            SCOPED_TRACE(text->text().toStdString());
            EXPECT_EQ(text->toPlainText(), text->text());
            if (!text->text().contains(markup))
                continue;
            ++carrying;
            EXPECT_LT(text->heightForWidth(text->width()), imageSide / 3);
        }
    }
    EXPECT_GE(carrying, 9);

    if (hasDisplay()) {
        EXPECT_TRUE(window.grab().save(screenshotPath(QStringLiteral("outside-text-main"))));
        EXPECT_TRUE(menu.grab().save(screenshotPath(QStringLiteral("outside-text-tray"))));
        EXPECT_TRUE(settings.grab().save(screenshotPath(QStringLiteral("outside-text-settings"))));
    }
}

}  // namespace
}  // namespace velmora::test
