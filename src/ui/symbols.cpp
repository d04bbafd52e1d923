/*
 * Turns symbol names into icons and glyphs through one constant table, whose rows pair a theme
 * icon name with a fallback character. symbolIcon() asks the icon theme first and hands it a glyph
 * drawn at several sizes as the fallback, then keeps the result by name. The pixmaps, font and
 * palette need a running QApplication, so icons can't be made before it exists.
 */
#include "ui/symbols.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace velmora {

namespace {

struct Symbol {
    const char* themeName;  // freedesktop icon naming
    const char16_t* glyph;  // drawn when the theme has no icon of that name
};

// Built at the first call and constant afterwards. The "questionmark.circle" row must stay:
// symbolGlyph() and symbolIcon() take their fallback from it, and without it an unknown name would
// give a Symbol with null pointers.
const QHash<QString, Symbol>& symbolTable() {
    static const QHash<QString, Symbol> table = {
        {QStringLiteral("wifi"), {"network-wireless", u"⌔"}},
        {QStringLiteral("cable.connector"), {"network-wired", u"⇌"}},
        {QStringLiteral("wifi.router"), {"network-wireless-hotspot", u"⌂"}},
        {QStringLiteral("lock.fill"), {"changes-prevent", u"⚷"}},
        {QStringLiteral("nosign"), {"action-unavailable", u"⊘"}},
        {QStringLiteral("checkmark.circle"), {"emblem-ok", u"✓"}},
        {QStringLiteral("arrow.clockwise"), {"view-refresh", u"↻"}},
        {QStringLiteral("sidebar.right"), {"view-right-pane", u"▥"}},
        {QStringLiteral("dot.radiowaves.left.and.right"), {"network-transmit-receive", u"◉"}},
        {QStringLiteral("iphone"), {"phone", u"▯"}},
        {QStringLiteral("ipad"), {"tablet", u"▭"}},
        {QStringLiteral("applewatch"), {"smartwatch", u"◷"}},
        {QStringLiteral("laptopcomputer"), {"computer-laptop", u"⌨"}},
        {QStringLiteral("desktopcomputer"), {"computer", u"▣"}},
        {QStringLiteral("pc"), {"computer", u"▤"}},
        {QStringLiteral("tv"), {"video-display", u"▢"}},
        {QStringLiteral("appletv"), {"multimedia-player", u"▶"}},
        {QStringLiteral("hifispeaker"), {"audio-speakers", u"♫"}},
        {QStringLiteral("gamecontroller"), {"input-gaming", u"✚"}},
        {QStringLiteral("printer"), {"printer", u"⊟"}},
        {QStringLiteral("web.camera"), {"camera-web", u"◎"}},
        {QStringLiteral("lightbulb"), {"dialog-information", u"☀"}},
        {QStringLiteral("text.viewfinder"), {"scanner", u"⬚"}},
        {QStringLiteral("questionmark.circle"), {"dialog-question", u"?"}},
    };
    return table;
}

QIcon drawnGlyph(const QString& glyph) {
    QIcon icon;
    // One pixmap for each common icon size, so that QIcon can pick a near one instead of scaling a
    // single drawing.
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font = QApplication::font();
        // Three quarters of the square leaves a margin around the glyph: 16 gives 12 pixels, 48
        // gives 36.
        font.setPixelSize(size * 3 / 4);
        painter.setFont(font);
        painter.setPen(QApplication::palette().color(QPalette::WindowText));
        painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
        // The painter has to let go of the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

bool hasSymbol(const QString& symbolName) {
    return symbolTable().contains(symbolName);
}

// The order is that of the hash, so it is arbitrary.
QStringList symbolNames() {
    return symbolTable().keys();
}

QString symbolGlyph(const QString& symbolName) {
    const auto& table = symbolTable();
    return QString::fromUtf16(
        table.value(symbolName, table.value(QStringLiteral("questionmark.circle"))).glyph);
}

QIcon symbolIcon(const QString& symbolName) {
    static QHash<QString, QIcon> cache;
    if (const auto found = cache.constFind(symbolName); found != cache.constEnd())
        return *found;
    const auto& table = symbolTable();
    const Symbol symbol =
        table.value(symbolName, table.value(QStringLiteral("questionmark.circle")));
    const QIcon icon =
        QIcon::fromTheme(QString::fromLatin1(symbol.themeName), drawnGlyph(symbolGlyph(symbolName)));
    // Unknown names are kept too, each under its own name with the fallback icon.
    cache.insert(symbolName, icon);
    return icon;
}

}  // namespace velmora
