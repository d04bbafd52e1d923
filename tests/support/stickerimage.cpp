/*
 * Draws rows of label and value text onto a white image and encodes images to bytes in memory.
 */
#include "support/stickerimage.h"

#include <QBuffer>
#include <QFont>
#include <QPainter>

namespace velmora::test {

QImage renderSticker(const QList<StickerRow>& rows, const QString& footer, StickerLayout layout) {
    const int lineHeight = 60;
    // Counts text lines, footer included, to size the image. Two rows side by side make 3 lines
    // and a height of 260, with baselines at 80, 140 and 200; stacked they make 5 lines and a
    // height of 380, with the footer at 320.
    const int lines = layout == StickerLayout::sideBySide ? rows.size() + 1 : rows.size() * 2 + 1;
    QImage image(900, 80 + lines * lineHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont font("DejaVu Sans");
    font.setPixelSize(34);
    painter.setFont(font);
    int y = 80;
    for (const StickerRow& row : rows) {
        if (layout == StickerLayout::sideBySide) {
            painter.drawText(40, y, row.label);
            painter.drawText(480, y, row.value);
        } else {
            painter.drawText(40, y, row.label + ":");
            y += lineHeight;
            painter.drawText(40, y, row.value);
        }
        y += lineHeight;
    }
    painter.drawText(40, y, footer);
    painter.end();
    return image;
}

QByteArray encodedImage(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

}  // namespace velmora::test
