// The hexadecimal RSA modulus and exponent a router sends for its sign-in encryption.

#include "fuzztarget.h"

#include "router/drivercrypto.h"

// Fields: modulus, exponent.
VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QList<QByteArray> parts = fuzz::fields(data, size, 2);
    const QString modulus = QString::fromUtf8(parts[0]);
    const QString exponent = QString::fromUtf8(parts[1]);
    dataFromHex(modulus);
    if (const auto key = rsaPublicKey(modulus, exponent))
        VELMORA_FUZZ_CHECK(key->bits() > 0, modulus);
    return 0;
}
