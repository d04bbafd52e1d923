/*
 * Runs the sticker reader on images drawn at run time, from encoded bytes through recognised lines
 * to the parsed StickerInfo. One set of sticker data is rendered in two layouts and once as a
 * rough photo, and each must parse to the same result. Other cases cover transparent and blank
 * images and input that must be refused. The last two tests check, without any image, how
 * recognised boxes are put in order and split into columns.
 */
#include "router/stickerreader.h"
#include "router/stickerinfo.h"

#include "support/runtask.h"
#include "support/stickerimage.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <QTransform>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::runTask;

using test::StickerLayout;
using test::StickerRow;

// These rows, webAddress and stickerExpected describe one sticker and have to change together.
const QList<StickerRow> stickerRows = {
    {"Username", "admin"},
    {"Password", "Kx7dR4wq"},
    {"Wi-Fi Name", "HomeNet-24"},
    {"Wi-Fi Password", "Fv3kT9hP"},
};
const QString webAddress = "http://192.168.0.1";
const StickerInfo stickerExpected{"admin", "Kx7dR4wq", "192.168.0.1", "HomeNet-24", "Fv3kT9hP"};

QImage renderSticker(StickerLayout layout) {
    return test::renderSticker(stickerRows, webAddress, layout);
}

// The same sticker photographed slightly askew, with sensor noise and JPEG artefacts.
QImage roughPhoto(const QImage& sticker) {
    QImage turned = sticker.transformed(QTransform().rotate(3), Qt::SmoothTransformation);
    // Rotating leaves transparent corners around the sticker, so it is painted onto a white image,
    // which has no alpha channel.
    QImage photo(turned.size(), QImage::Format_RGB32);
    photo.fill(Qt::white);
    QPainter painter(&photo);
    painter.drawImage(0, 0, turned);
    painter.end();
    // The fixed seed gives the same noise on every run, so a recognition failure can be repeated.
    QRandomGenerator noise(7);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            // bounded(61) gives 0 to 60, so the shift is -30 to 30. A grey of 200 with a draw of
            // 45 becomes 215, while white with a draw of 60 would reach 285 and is clamped to 255.
            const int grey = std::clamp(qGray(line[x]) + int(noise.bounded(61)) - 30, 0, 255);
            line[x] = qRgb(grey, grey, grey);
        }
    }
    return photo;
}

QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes = test::encodedImage(image, format, quality);
    EXPECT_FALSE(bytes.isEmpty());
    return bytes;
}

QString joined(const StickerText& text) {
    return text.lines.join(" | ");
}

TEST(StickerReaderTest, ReadsLabelsAndValuesSideBySideAsSeparateLinesInRowOrder) {
    // The event loop keeps turning while the image is read elsewhere.
    int ticks = 0;
    // Ticks every 5 ms on the event loop; had the reading blocked that loop, the count would still
    // be 0 at the end.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);
    const StickerText text = runTask(lines(encoded(renderSticker(StickerLayout::sideBySide), "PNG")));
    ticker.stop();

    ASSERT_EQ(text.error, std::nullopt);
    EXPECT_EQ(text.lines, (QStringList{"Username", "admin", "Password", "Kx7dR4wq", "Wi-Fi Name",
                                       "HomeNet-24", "Wi-Fi Password", "Fv3kT9hP", webAddress}))
        << joined(text).toStdString();
    EXPECT_EQ(StickerInfo::parse(text.lines), stickerExpected);
    EXPECT_GT(ticks, 0);
}

TEST(StickerReaderTest, ReadsStackedLabelsAndValues) {
    const StickerText text = runTask(lines(encoded(renderSticker(StickerLayout::stacked), "PNG")));
    ASSERT_EQ(text.error, std::nullopt);
    EXPECT_EQ(StickerInfo::parse(text.lines), stickerExpected) << joined(text).toStdString();
}

TEST(StickerReaderTest, ReadsARotatedNoisyPhoto) {
    const QByteArray photo = encoded(roughPhoto(renderSticker(StickerLayout::stacked)), "JPEG", 60);
    const StickerText text = runTask(lines(photo));
    ASSERT_EQ(text.error, std::nullopt);
    EXPECT_EQ(StickerInfo::parse(text.lines), stickerExpected) << joined(text).toStdString();
}

TEST(StickerReaderTest, ReadsTextOnATransparentBackground) {
    QImage image(600, 120, QImage::Format_ARGB32);
    // Transparent pixels have colour values of zero, so merely dropping the alpha channel would
    // turn the background black and hide the black text.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(34);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(40, 70, "Password: Kx7dR4wq");
    painter.end();
    const StickerText text = runTask(lines(encoded(image, "PNG")));
    EXPECT_EQ(text, (StickerText{{"Password: Kx7dR4wq"}, std::nullopt}));
}

TEST(StickerReaderTest, ImageWithoutTextGivesNoLines) {
    QImage blank(640, 480, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const StickerText text = runTask(lines(encoded(blank, "PNG")));
    // Finding no text is a success with an empty list, not an error.
    EXPECT_EQ(text, StickerText{});
    EXPECT_EQ(StickerInfo::parse(text.lines), StickerInfo{});
}

TEST(StickerReaderTest, FailsWithAClearErrorOnWhatItCannotRead) {
    // Errors are compared by their start, since details may follow the colon. The two oversized
    // inputs are not decodable images either, so getting the size messages shows that the limits
    // are checked before decoding.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* error;
    } cases[] = {
        {"no image", "not an image at all", "The image could not be read: "},
        {"no bytes", QByteArray(), "The image could not be read: "},
        {"too many bytes", QByteArray(maxStickerImageBytes + 1, '\0'),
         "The image is too large to read: it is over 40 MB."},
        // A header that claims 20000 x 20000 pixels; decoding it would take 400 MB.
        {"too many pixels", QByteArray("P5\n20000 20000\n255\n") + QByteArray(64, '\x7f'),
         "The image is too large to read: it has over 64 million pixels."},
    };
    for (const auto& c : cases) {
        const StickerText text = runTask(lines(c.bytes));
        EXPECT_TRUE(text.lines.isEmpty()) << c.name;
        ASSERT_TRUE(text.error) << c.name;
        EXPECT_TRUE(text.error->startsWith(QString::fromUtf8(c.error)))
            << c.name << ": " << text.error->toStdString();
    }
}

TEST(OrderRecognisedLinesTest, SortsByRowThenLeftEdgeKeepingTies) {
    // A 600-pixel-high image has rows of 10 pixels; a box's middle decides its row.
    const QSize size(800, 600);
    // Rows count up from the bottom, so "lower left" is in row (600 - 310) / 10 = 29, and the
    // highest row comes first. "top right" sits 4 pixels above "top left", yet both round to row
    // 58 and the left edge decides. Rounding 30.5 down or to even would put "half up" in row 30,
    // after "row 31".
    const QList<RecognisedText> found = {
        {"lower left", QRect(10, 300, 100, 20)},   // middle 310: row 29
        {"top right", QRect(400, 10, 100, 20)},    // middle 20: row 58
        {"top left", QRect(20, 14, 100, 20)},      // middle 24: row 57.6, rounds to 58
        {"further left", QRect(5, 304, 100, 20)},  // middle 314: row 28.6, rounds to 29
        {"tie kept", QRect(10, 300, 100, 20)},     // same row and left edge as "lower left"
        {"half up", QRect(0, 285, 100, 20)},       // middle 295: row 30.5, rounds away to 31
        {"row 31", QRect(50, 280, 100, 20)},       // middle 290: row 31
        {"  ", QRect(0, 0, 10, 10)},               // no text: left out
    };
    EXPECT_EQ(orderRecognisedLines(found, size),
              (QStringList{"top left", "top right", "half up", "row 31", "further left",
                           "lower left", "tie kept"}));
}

TEST(SplitAtColumnGapsTest, SplitsOnlyWhereTheGapIsWiderThanTheLine) {
    // The line is 40 pixels high. "Wi-Fi" ends at 130 and "Name" starts at 140, a gap of 10;
    // "Name" ends at 220 and "My" starts at 480, a gap of 260, so a new part begins there.
    const QList<RecognisedText> words = {
        {"Wi-Fi", QRect(40, 100, 90, 40)},
        {"Name", QRect(140, 100, 80, 40)},  // a word space: same part
        {"My", QRect(480, 100, 40, 40)},    // a column away: new part
        {"Home", QRect(530, 102, 80, 40)},
    };
    const QList<RecognisedText> parts = splitAtColumnGaps(words);
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].text, "Wi-Fi Name");
    EXPECT_EQ(parts[0].box, QRect(40, 100, 180, 40));
    EXPECT_EQ(parts[1].text, "My Home");
    // The box encloses both words: 480 to 610 is 130 wide, and "Home", 2 pixels lower, stretches
    // the height from 40 to 42.
    EXPECT_EQ(parts[1].box, QRect(480, 100, 130, 42));
}

}  // namespace
}  // namespace velmora
