// The Xiaomi login page's challenge and the rates its status reply gives as text.

#include "fuzztarget.h"

#include "router/drivers/xiaomiprotocol.h"

#include <cmath>

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const QString builtIn = QString::fromLatin1(xiaomi::defaultBuiltInKey);

    const xiaomi::LoginChallenge challenge = xiaomi::loginChallenge(text, builtIn);
    VELMORA_FUZZ_CHECK(!challenge.key.isEmpty(), text);
    for (const QChar c : challenge.key)
        VELMORA_FUZZ_CHECK(std::isxdigit(c.unicode()) && c.unicode() < 0x80, challenge.key);

    if (const std::optional<double> rate = xiaomi::rateValue(text))
        VELMORA_FUZZ_CHECK(std::isfinite(*rate), text);
    return 0;
}
