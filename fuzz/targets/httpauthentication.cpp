// The WWW-Authenticate field of a router's 401 reply, answered for a stored sign-in.

#include "fuzztarget.h"

#include "router/httpauthentication.h"
#include "router/routerhttp.h"

#include <algorithm>

namespace {

// A tab may stand in a header field; every other control character could forge a line.
bool hasControlCharacter(const QByteArray& text) {
    return std::any_of(text.cbegin(), text.cend(), [](char c) {
        return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
    });
}

}  // namespace

// Fields: the challenges, user, password, request target.
VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QList<QByteArray> parts = fuzz::fields(data, size, 4);
    const RouterCredential credential{QString::fromUtf8(parts[1]), QString::fromUtf8(parts[2])};
    // Nothing the router sent, nor the user name, may reach our header as a line break or other
    // control character (the request target is ours, encoded).
    const bool plainRequest = !hasControlCharacter(parts[3]);
    for (bool overTLS : {false, true}) {
        const auto answer = authorizationFor(parts[0], credential, "GET", parts[3], overTLS);
        if (answer && plainRequest)
            VELMORA_FUZZ_CHECK(!hasControlCharacter(*answer), QString::fromUtf8(*answer));
    }
    return 0;
}
