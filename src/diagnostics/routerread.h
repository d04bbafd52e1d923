#pragma once

#include "diagnostics/consoleoutput.h"
#include "diagnostics/routermodeservices.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace velmora {

// "--router-read <tag>...": after the router prologue, signs in to the ZTE gateway at the
// gateway and saves, for every menu page tag in turn, the page ("read_view_<tag>.html"), each
// data feed it names ("read_data_<tag>__<feed>") and, for area feeds, the page's fragment of
// that area ("read_frag_<tag>__<feed>") into the diagnostics folder, beside what an earlier run
// left there, with the session's tokens masked. Prints one line per page read:
// "<tag> -> <bytes> bytes; feeds: <feed>, <feed>". A page, feed or fragment that cannot be read
// is skipped. Signs out after a successful sign-in, also without tags.
QCoro::Task<> runRouterReadCommand(QStringList tags, RouterModeServices services,
                                   LinePrinter print);
// The same on the running system, printing to standard output.
QCoro::Task<> runRouterReadCommand(QStringList tags);

}  // namespace velmora
