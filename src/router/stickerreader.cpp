#include "router/stickerreader.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent>

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

namespace {

constexpr int rowsPerImage = 60;

StickerText failure(const QString& error) {
    return StickerText{{}, error};
}

std::optional<QString> sizeError(const QByteArray& image, QImageReader& reader) {
    if (image.size() > maxStickerImageBytes)
        return QStringLiteral("The image is too large to read: it is over %1 MB.")
            .arg(maxStickerImageBytes / (1024 * 1024));
    // Read from the header alone, so an image that claims a huge size is never decoded.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxStickerImagePixels)
        return QStringLiteral("The image is too large to read: it has over %1 million pixels.")
            .arg(maxStickerImagePixels / 1'000'000);
    return std::nullopt;
}

// Transparent areas would turn black when the alpha channel is dropped; a sticker's background
// is light, so they are laid on white.
QImage opaqueRgb(const QImage& image) {
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB888);
    QImage canvas(image.size(), QImage::Format_RGB888);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, image);
    painter.end();
    return canvas;
}

StickerText recognise(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);  // photos from phones carry their orientation separately
    reader.setAllocationLimit(int(maxStickerImagePixels * 4 / (1024 * 1024)) + 1);
    if (const auto error = sizeError(bytes, reader))
        return failure(*error);
    const QImage decoded = reader.read();
    if (decoded.isNull())
        return failure(
            QStringLiteral("The image could not be read: %1.").arg(reader.errorString()));
    const QImage image = opaqueRgb(decoded);

    // Tesseract's recognizer runs parallel loops on OpenMP threads that spin while they wait:
    // beside other busy programs, or another recognition, they starve each other and one
    // sticker took minutes instead of a second. One thread per recognition keeps the cost
    // bounded; the setting belongs to the calling thread, so it is made on every call.
    omp_set_max_active_levels(0);
    tesseract::TessBaseAPI tesseract;
    // Sticker values are passwords and names, not words: no dictionary may "correct" them.
    const std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg", "debug_file"};
    const std::vector<std::string> values = {"0", "0", "/dev/null"};
    if (tesseract.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                       false) != 0)
        return failure(QStringLiteral(
            "Text recognition is not available: Tesseract's English language data is missing."));
    tesseract.SetPageSegMode(tesseract::PSM_AUTO);
    tesseract.SetImage(image.constBits(), image.width(), image.height(), 3,
                       int(image.bytesPerLine()));
    tesseract.SetSourceResolution(300);
    if (tesseract.Recognize(nullptr) != 0)
        return failure(QStringLiteral("Text recognition failed on this image."));

    QList<RecognisedText> found;
    QList<RecognisedText> lineWords;
    const std::unique_ptr<tesseract::ResultIterator> word(tesseract.GetIterator());
    constexpr auto level = tesseract::RIL_WORD;
    if (word && !word->Empty(level)) {
        do {
            if (word->IsAtBeginningOf(tesseract::RIL_TEXTLINE) && !lineWords.isEmpty()) {
                found += splitAtColumnGaps(lineWords);
                lineWords.clear();
            }
            const std::unique_ptr<char[]> text(word->GetUTF8Text(level));
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!text || !word->BoundingBox(level, &left, &top, &right, &bottom))
                continue;
            // Tesseract's right and bottom edges lie just outside the box.
            lineWords.append({QString::fromUtf8(text.get()),
                              QRect(QPoint(left, top), QPoint(right - 1, bottom - 1))});
        } while (word->Next(level));
    }
    found += splitAtColumnGaps(lineWords);
    tesseract.End();
    return StickerText{orderRecognisedLines(std::move(found), image.size()), std::nullopt};
}

}  // namespace

QList<RecognisedText> splitAtColumnGaps(const QList<RecognisedText>& words) {
    int lineHeight = 0;
    for (const RecognisedText& word : words)
        lineHeight = std::max(lineHeight, word.box.height());
    QList<RecognisedText> parts;
    for (const RecognisedText& word : words) {
        if (word.text.trimmed().isEmpty())
            continue;
        if (!parts.isEmpty() && word.box.left() - parts.last().box.right() - 1 <= lineHeight) {
            parts.last().text += u' ' + word.text.trimmed();
            parts.last().box |= word.box;
        } else {
            parts.append({word.text.trimmed(), word.box});
        }
    }
    return parts;
}

QStringList orderRecognisedLines(QList<RecognisedText> lines, QSize imageSize) {
    const double height = std::max(imageSize.height(), 1);
    const auto rowOf = [height](const RecognisedText& line) {
        // Pixel rows count down from the top; rows of the order count up from the bottom.
        const double middle = (line.box.top() + line.box.bottom() + 1) / 2.0;
        // Multiplied before dividing so a middle that lies exactly on a half row stays there.
        return std::lround((height - middle) * rowsPerImage / height);
    };
    std::stable_sort(lines.begin(), lines.end(),
                     [&rowOf](const RecognisedText& a, const RecognisedText& b) {
                         const long rowA = rowOf(a);
                         const long rowB = rowOf(b);
                         if (rowA != rowB)
                             return rowA > rowB;
                         return a.box.left() < b.box.left();
                     });
    QStringList ordered;
    for (const RecognisedText& line : lines) {
        const QString text = line.text.trimmed();
        if (!text.isEmpty())
            ordered.append(text);
    }
    return ordered;
}

QCoro::Task<StickerText> lines(QByteArray image) {
    co_return co_await QtConcurrent::run(recognise, std::move(image));
}

}  // namespace velmora
