#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// The data feeds a ZTE menu page names: "_tag=<name>.lua" anywhere, and the areas
// `area": "<name>_m.lua"`; each once, sorted. Names hold only ASCII letters, digits and "_"
// before ".lua", so they go into a request path as they are.
QStringList menuPageFeeds(const QString& page);

}  // namespace velmora
