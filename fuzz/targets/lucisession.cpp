// The session token a LuCI router hands out, which goes into every later request's path.

#include "fuzztarget.h"

#include "router/drivers/lucisession.h"

#include <QUrl>

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QString token = QString::fromUtf8(fuzz::bytes(data, size));
    const QString prefix = QStringLiteral("/cgi-bin/luci/;stok=");
    const QString path = luciSessionPath(token);

    // Whatever the router sent stays one path segment and reads back as it came.
    VELMORA_FUZZ_CHECK(path.startsWith(prefix), path);
    const QString encoded = path.mid(prefix.size());
    for (const QChar c : encoded)
        VELMORA_FUZZ_CHECK(c.unicode() > 0x20 && c.unicode() < 0x7f && c != u'/' && c != u'?' &&
                               c != u'#' && c != u';',
                           path);
    VELMORA_FUZZ_CHECK(QUrl::fromPercentEncoding(encoded.toLatin1()) == token, path);
    return 0;
}
