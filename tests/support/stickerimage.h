#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace velmora::test {

// One printed line of a router's sticker.
struct StickerRow {
    QString label;
    QString value;
};

enum class StickerLayout { sideBySide, stacked };

// A white sticker with black DejaVu Sans text, as a photo taken straight on would show it: each
// row's label with its value beside or below it, then `footer` on a line of its own.
QImage renderSticker(const QList<StickerRow>& rows, const QString& footer, StickerLayout layout);

// The image in a file format ("PNG", "JPEG", "TIFF"...), at a quality where the format has one.
QByteArray encodedImage(const QImage& image, const char* format, int quality = -1);

}  // namespace velmora::test
