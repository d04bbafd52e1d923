#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace velmora {

// The icon for a symbol name of the system symbol set ("wifi", "nosign", a device kind's symbol):
// the icon theme's icon when the theme has one, else a glyph the program draws itself, since no
// icon theme is guaranteed. Unknown names give the fallback of "questionmark.circle".
QIcon symbolIcon(const QString& symbolName);
// Whether the name has an icon of its own.
bool hasSymbol(const QString& symbolName);
// Every name that has one.
QStringList symbolNames();
// The glyph drawn for the name when the theme has no icon.
QString symbolGlyph(const QString& symbolName);

}  // namespace velmora
