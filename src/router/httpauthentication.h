#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora {

struct RouterCredential;

// The "Authorization" value that answers a router's challenge, from the WWW-Authenticate field
// of its 401 reply (several challenges may be joined by ", "). Digest (algorithm MD5 or
// MD5-sess, qop "auth" or none) is preferred; Basic is answered only when `overTLS`, since its
// password would otherwise travel readable by anyone on the path. A Digest challenge is not
// answered when one of its parameters or the user name holds a control character other than a
// tab (it would forge or cut header lines). None when no offered challenge can be answered so.
// `uri` is the request target as sent (path and query).
std::optional<QByteArray> authorizationFor(const QByteArray& challenges,
                                           const RouterCredential& credential,
                                           const QByteArray& method, const QByteArray& uri,
                                           bool overTLS);

}  // namespace velmora
