#include "app/trayicon.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::test {
namespace {

double luminance(QRgb pixel) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) +
           0.0722 * channel(qBlue(pixel));
}

// The contrast ratio of two colours, 1 (none) to 21 (black on white).
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The icon as the tray shows it at `side` pixels, on a panel of that colour.
QImage onPanel(int side, QColor panel) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(panel);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, trayIcon(12).pixmap(side, side));
    painter.end();
    return image;
}

// The share of the Wi-Fi mark's part above the count badge that stands out from the panel as
// text must (a contrast of 3:1).
double markShareSeen(const QImage& image, QColor panel) {
    const int rows = image.height() * 2 / 5;
    int seen = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < image.width(); ++x)
            seen += contrast(image.pixel(x, y), panel.rgb()) >= 3.0 ? 1 : 0;
    return static_cast<double>(seen) / (rows * image.width());
}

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
            EXPECT_GE(markShareSeen(image, panel), 0.08);
            if (side == 22) {
                EXPECT_TRUE(image.scaled(88, 88).save(screenshotPath(panel)));
            }
        }
    }
}

}  // namespace
}  // namespace velmora::test
