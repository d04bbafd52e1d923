// The data feeds a ZTE menu page names, which "--router-read" then asks the gateway for.

#include "fuzztarget.h"

#include "diagnostics/menupagefeeds.h"

#include <QRegularExpression>

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QStringList feeds = menuPageFeeds(QString::fromUtf8(fuzz::bytes(data, size)));
    // Each name goes into a request path as it is: nothing in it may change what the path says.
    static const QRegularExpression plainName(QStringLiteral(R"(\A[A-Za-z0-9_]+\.lua\z)"));
    for (qsizetype i = 0; i < feeds.size(); ++i) {
        VELMORA_FUZZ_CHECK(plainName.match(feeds[i]).hasMatch(), feeds[i]);
        VELMORA_FUZZ_CHECK(i == 0 || feeds[i - 1] < feeds[i], feeds.join(u','));
    }
    return 0;
}
