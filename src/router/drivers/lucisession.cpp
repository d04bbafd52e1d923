#include "router/drivers/lucisession.h"

#include <QUrl>

namespace velmora {

QString luciSessionPath(const QString& token) {
    return QStringLiteral("/cgi-bin/luci/;stok=") +
           QString::fromLatin1(QUrl::toPercentEncoding(token));
}

}  // namespace velmora
