// Page names taken from router pages: the file name a saved copy gets, and whether a crawler may
// open the page.

#include "fuzztarget.h"

#include "router/diagnosticpages.h"

VELMORA_FUZZ_TARGET(data, size) {
    const QString name = QString::fromUtf8(velmora::fuzz::bytes(data, size));
    velmora::diagnosticPageFileName(name);
    velmora::isSafePage(name);
    return 0;
}
