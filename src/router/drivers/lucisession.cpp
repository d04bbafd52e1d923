/*
 * Builds the path prefix that carries a percent-encoded session token.
 */
#include "router/drivers/lucisession.h"

#include "router/drivertoolkit.h"

namespace velmora {

QString luciSessionPath(const QString& token) {
    return QStringLiteral("/cgi-bin/luci/;stok=") + encodedRouterValue(token);
}

}  // namespace velmora
