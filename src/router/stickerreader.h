#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// The text lines of a sticker photo, or why it could not be read.
struct StickerText {
    QStringList lines;
    std::optional<QString> error;  // absent when the image was read (with or without text)

    bool operator==(const StickerText&) const = default;
};

// Photos beyond these are refused before they are decoded: a phone photo is far below both.
inline constexpr qsizetype maxStickerImageBytes = 40 * 1024 * 1024;
inline constexpr qint64 maxStickerImagePixels = 64'000'000;

// Recognises the text of an image file's bytes (any format Qt's image readers know) off the
// calling thread and gives its lines in reading order: top to bottom, then left to right. Each
// line stays a line of its own, so a label and the value printed beside it arrive as two lines.
QCoro::Task<StickerText> lines(QByteArray image);

// A piece of recognised text, its box in image pixels (origin top left).
struct RecognisedText {
    QString text;
    QRect box;
};

// Tesseract keeps a label and the value printed a column away on one line; readers of stickers
// expect them apart. Splits one recognised line's words where the gap between two of them is
// wider than the line is high, joining the words of each part with single spaces.
QList<RecognisedText> splitAtColumnGaps(const QList<RecognisedText>& words);

// Reading order of recognised lines: the box's vertical middle on a scale of 60 rows from the
// bottom (half rows rounded away from zero), higher rows first; within a row the box further
// left first; otherwise the recognizer's order. Lines with no text are left out.
QStringList orderRecognisedLines(QList<RecognisedText> lines, QSize imageSize);

}  // namespace velmora
