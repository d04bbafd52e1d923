/*
 * Paints the tray icon over five panel colours, light to dark, at five sizes, and requires at
 * least 8% of the pixels in its upper part to contrast 3:1 with the panel. The icon goes onto an
 * opaque image first, so trayMarkShareSeen() measures blended colours.
 */
#include "app/trayicon.h"
#include "ui/viewstest.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The icon as the tray shows it at `side` pixels, on a panel of that colour.
QImage onPanel(int side, QColor panel) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(panel);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, trayIcon(12).pixmap(side, side));
    painter.end();
    return image;
}

// mid(1) drops the leading '#', so white gives tray-icon-on-ffffff.png.
QString screenshotPath(QColor panel) {
    const QString folder = QStringLiteral(VELMORA_TEST_SCREENSHOTS);
    QDir().mkpath(folder);
    return folder + QStringLiteral("/tray-icon-on-") + panel.name().mid(1) + QStringLiteral(".png");
}

TEST(TrayIconTest, TheMarkStandsOutOnLightAndOnDarkPanels) {
    const QColor panels[] = {Qt::white, QColor(0xf6, 0xf5, 0xf4), QColor(0xde, 0xdd, 0xda),
                             QColor(0x30, 0x30, 0x30), Qt::black};
    for (int side : {16, 22, 24, 32, 48}) {
        for (const QColor& panel : panels) {
            SCOPED_TRACE(QStringLiteral("%1 px on %2").arg(side).arg(panel.name()).toStdString());
            const QImage image = onPanel(side, panel);
            EXPECT_GE(trayMarkShareSeen(image, panel), 0.08);
            // The file name holds the colour but not the size, so a second size would overwrite
            // the first.
            if (side == 22) {
                EXPECT_TRUE(image.scaled(88, 88).save(screenshotPath(panel)));
            }
        }
    }
}

}  // namespace
}  // namespace velmora::test
