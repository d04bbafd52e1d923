#pragma once

#include "router/routererror.h"
#include "router/routerhttp.h"

#include <QJsonObject>

namespace velmora {

// The failure the families that speak JSON share for a reply that is not the JSON object they
// expect, judged by the HTTP status alone: 401 or 403 is a refused sign-in (no router message),
// any other status "Unexpected reply from the router (<status>)." (0 when the reply was not
// HTTP).
RouterError nonJSONReplyError(int status);

// The reply's body as the JSON object a driver expects; throws nonJSONReplyError(reply.status)
// when the body is no JSON or its top level is not an object. The status is not looked at when
// the body is an object.
QJsonObject expectJSONObject(const RouterHTTP::Response& reply);

// For a sign-in step that only chooses how to sign in (which key, which login): a server error
// (status 500 to 599) is a passing failure of the router, as a time-out or a reset is, and
// throws RouterError::unreachable; signing in on the fallback instead would read as a wrong
// password. Any other reply passes.
void rejectServerError(const RouterHTTP::Response& reply);

}  // namespace velmora
