// A router's reply body where a driver expects a JSON object.

#include "fuzztarget.h"

#include "router/jsonreply.h"
#include "router/routererror.h"

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    RouterHTTP::Response reply;
    reply.data = fuzz::bytes(data, size);
    reply.body = QString::fromUtf8(reply.data);
    reply.status = 200;
    try {
        expectJSONObject(reply);
    } catch (const RouterError&) {
        // The sentence the user sees for a reply that is no object.
    }
    return 0;
}
