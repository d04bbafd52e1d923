#include "ui/symbols.h"

#include "model/devicekind.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Every symbol name the views and the shell ask for: the literals of their symbolIcon() calls,
// read from the sources so that a new one cannot be missed, and every device kind's symbol.
QSet<QString> symbolNamesInUse() {
    QSet<QString> names;
    const QRegularExpression call(QStringLiteral(R"(symbolIcon\(([^;]*);)"));
    const QRegularExpression literal(QStringLiteral(R"re(QStringLiteral\("([^"]+)"\))re"));
    for (const QString& folder : {QStringLiteral("/src/ui"), QStringLiteral("/src/app")}) {
        const QDir dir(QStringLiteral(VELMORA_SOURCE_DIR) + folder);
        for (const QString& file : dir.entryList({QStringLiteral("*.cpp")}, QDir::Files)) {
            QFile source(dir.filePath(file));
            EXPECT_TRUE(source.open(QIODevice::ReadOnly)) << file.toStdString();
            const QString code = QString::fromUtf8(source.readAll());
            for (auto calls = call.globalMatch(code); calls.hasNext();) {
                const QString arguments = calls.next().captured(1);
                for (auto found = literal.globalMatch(arguments); found.hasNext();)
                    names.insert(found.next().captured(1));
            }
        }
    }
    for (const DeviceKind kind : allDeviceKinds)
        names.insert(symbolName(kind));
    return names;
}

bool hasInk(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                return true;
    return false;
}

TEST(SymbolsTest, EverySymbolTheViewsUseHasAnIconOfItsOwnAndEveryIconDraws) {
    QSet<QString> names = symbolNamesInUse();
    // The reading of the sources found the calls: the settings' sticker menu among them.
    ASSERT_TRUE(names.contains(QStringLiteral("text.viewfinder")));
    ASSERT_GE(names.size(), 20);
    for (const QString& name : names)
        EXPECT_TRUE(hasSymbol(name)) << name.toStdString();
    // And the whole table draws: each entry its own icon, with a glyph the fonts here have.
    for (const QString& name : symbolNames())
        names.insert(name);
    const QImage unknown = symbolIcon(QStringLiteral("questionmark.circle")).pixmap(24).toImage();
    const QFontMetrics metrics(QApplication::font());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QImage drawn = symbolIcon(name).pixmap(24).toImage();
        EXPECT_TRUE(hasInk(drawn));
        if (name != QStringLiteral("questionmark.circle")) {
            EXPECT_NE(drawn, unknown);
        }
        // Without an icon theme the glyph is drawn: a font here must have it.
        for (const char32_t character : symbolGlyph(name).toUcs4())
            EXPECT_TRUE(metrics.inFontUcs4(character)) << static_cast<std::uint32_t>(character);
    }
}

}  // namespace
}  // namespace velmora::test
