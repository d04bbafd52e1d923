#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

struct evp_pkey_st;

namespace velmora::test {

// OpenSSL used directly, so fake routers and tests check what drivers send without the driver's
// own crypto helpers.

// An RSA key pair made for one test, with its public half as a router hands it out: upper-case
// hex modulus and exponent.
struct TestRSAKey {
    struct Free {
        void operator()(evp_pkey_st* key) const;
    };
    std::unique_ptr<evp_pkey_st, Free> key;
    QString modulus;
    QString exponent;

    // The modulus's width in hex digits: the width of each RSA block sent under the key.
    qsizetype blockHexWidth() const;
};

TestRSAKey generateRSAKey(unsigned bits);

// RSAES-PKCS1-v1_5 decryption with the private key; none when the block does not decrypt.
std::optional<QByteArray> rsaDecrypt(const TestRSAKey& key, const QByteArray& cipher);

// AES-CBC (key length picks the size) with PKCS#7 padding; none on any cipher error.
std::optional<QByteArray> aesCBCWithOpenSSL(const QByteArray& data, const QByteArray& key,
                                            const QByteArray& iv, bool encrypt);

// The lower-case hex digest of `bytes` under an OpenSSL digest name ("MD5", "SHA1", "SHA256").
QString digestHex(const char* algorithm, const QByteArray& bytes);

}  // namespace velmora::test
