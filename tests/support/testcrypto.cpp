/*
 * Makes RSA keys, opens RSA blocks, runs AES-CBC and takes digests through OpenSSL's EVP
 * interface. A sender encrypts with the hex modulus and exponent from generateRSAKey(), and
 * rsaDecrypt() opens the result with the same TestRSAKey. The unique_ptr aliases free the contexts
 * on early returns too.
 */
#include "support/testcrypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace velmora::test {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

const unsigned char* bytesOf(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

}  // namespace

void TestRSAKey::Free::operator()(evp_pkey_st* key) const {
    EVP_PKEY_free(key);
}

// The key size comes in bytes, at two hex digits each: a 1024-bit key gives 128 bytes, so 256
// digits.
qsizetype TestRSAKey::blockHexWidth() const {
    return 2 * qsizetype(EVP_PKEY_get_size(key.get()));
}

TestRSAKey generateRSAKey(unsigned bits) {
    TestRSAKey generated;
    generated.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{bits}));
    // OpenSSL allocates both the number and its hex text, so both are freed here once the text is
    // copied. BN_bn2hex() writes whole bytes: 65537 becomes "010001".
    const auto hexParam = [&](const char* name) {
        BIGNUM* number = nullptr;
        EVP_PKEY_get_bn_param(generated.key.get(), name, &number);
        char* hex = BN_bn2hex(number);
        const QString text = QString::fromLatin1(hex);
        OPENSSL_free(hex);
        BN_free(number);
        return text;
    };
    generated.modulus = hexParam(OSSL_PKEY_PARAM_RSA_N);
    generated.exponent = hexParam(OSSL_PKEY_PARAM_RSA_E);
    return generated;
}

std::optional<QByteArray> rsaDecrypt(const TestRSAKey& key, const QByteArray& cipher) {
    KeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.key.get(), nullptr),
                       &EVP_PKEY_CTX_free);
    if (EVP_PKEY_decrypt_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0)
        return std::nullopt;
    // The first decrypt call has no output buffer and just reports how much room to reserve.
    size_t length = 0;
    if (EVP_PKEY_decrypt(context.get(), nullptr, &length, bytesOf(cipher), size_t(cipher.size())) <=
        0)
        return std::nullopt;
    QByteArray plain(qsizetype(length), '\0');
    if (EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                         bytesOf(cipher), size_t(cipher.size())) <= 0)
        return std::nullopt;
    // The second call sets the real length, which is shorter than the block because padding takes
    // up part of it.
    plain.truncate(qsizetype(length));
    return plain;
}

std::optional<QByteArray> aesCBCWithOpenSSL(const QByteArray& data, const QByteArray& key,
                                            const QByteArray& iv, bool encrypt) {
    const EVP_CIPHER* cipher = key.size() == 32   ? EVP_aes_256_cbc()
                               : key.size() == 24 ? EVP_aes_192_cbc()
                                                  : EVP_aes_128_cbc();
    // The cipher choice above falls back to AES-128 for other key lengths, so they must be turned
    // away before OpenSSL reads the key.
    if ((key.size() != 16 && key.size() != 24 && key.size() != 32) || iv.size() != 16)
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (EVP_CipherInit_ex(context.get(), cipher, nullptr, bytesOf(key), bytesOf(iv),
                          encrypt ? 1 : 0) <= 0)
        return std::nullopt;
    // Padding adds 1 to 16 bytes, so one extra block is enough: 20 bytes encrypt to 32, and 32
    // bytes to 48.
    QByteArray out(data.size() + 16, '\0');
    int written = 0;
    int finalWritten = 0;
    auto* buffer = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(context.get(), buffer, &written, bytesOf(data), int(data.size())) <= 0 ||
        EVP_CipherFinal_ex(context.get(), buffer + written, &finalWritten) <= 0)
        return std::nullopt;
    out.truncate(written + finalWritten);
    return out;
}

QString digestHex(const char* algorithm, const QByteArray& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length,
               EVP_get_digestbyname(algorithm), nullptr);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

}  // namespace velmora::test
