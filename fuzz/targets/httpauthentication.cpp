// The WWW-Authenticate field of a router's 401 reply, answered for a stored sign-in.

#include "fuzztarget.h"

#include "router/httpauthentication.h"
#include "router/routerhttp.h"

// Fields: the challenges, user, password, request target.
VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QList<QByteArray> parts = fuzz::fields(data, size, 4);
    const RouterCredential credential{QString::fromUtf8(parts[1]), QString::fromUtf8(parts[2])};
    for (bool overTLS : {false, true})
        authorizationFor(parts[0], credential, "GET", parts[3], overTLS);
    return 0;
}
