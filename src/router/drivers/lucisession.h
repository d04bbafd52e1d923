#pragma once

#include <QString>

namespace velmora {

// "/cgi-bin/luci/;stok=" + the session token: where TP-Link and Xiaomi routers take every request
// of a signed-in conversation. The token is the router's own text, so it goes in percent-encoded
// (encodedRouterValue()): a "/" or "#" in it would otherwise change the path, and the log could
// no longer tell where the token ends. Hex tokens are unchanged.
QString luciSessionPath(const QString& token);

}  // namespace velmora
