#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>

struct evp_pkey_st;

namespace velmora {

// Encodings around OpenSSL's ciphers and digests for the sign-in schemes of the routers. Hex text
// produced here is always lower case, two digits per byte, no separators or prefix. None of these
// keeps state; all may run on any thread at once. Failures are RouterError::unexpected with the
// sentence given below.

// The hex text of `bytes`; empty bytes give an empty text.
QString hexString(const QByteArray& bytes);

// A digest's bytes as a list of two-digit hex texts in byte order; joined without separator they
// give the digest's hex text.
QStringList digestHexString(const QByteArray& digest);

// Bytes from hex text (either case). An odd-length text is read with a "0" in front; a pair that
// is not hex gives none; an empty text gives empty bytes.
std::optional<QByteArray> dataFromHex(const QString& text);

// DER (X.690) length bytes of `length`: short form below 128, else 0x80+k and k big-endian bytes.
QByteArray derLength(std::size_t length);

// A DER INTEGER holding the unsigned big-endian number `bytes` (leading zeros dropped, a zero
// byte put in front when the top bit is set, a single zero byte for the number 0).
QByteArray derInteger(const QByteArray& bytes);

// An RSA public key built from the PKCS#1 RSAPublicKey DER of a hex modulus and exponent.
class RSAPublicKey {
public:
    // None when either text is not hex or OpenSSL refuses the key.
    static std::optional<RSAPublicKey> fromHex(const QString& modulus, const QString& exponent);

    // The key size: 8 times the modulus bytes left after leading zero bytes are removed.
    int bits() const { return m_bits; }

    // RSAES-PKCS1-v1_5 encryption of `plain` (random padding: equal inputs give different
    // outputs). Fails with "Couldn't encrypt for the router (<OpenSSL's reason>)." ("RSA" when
    // OpenSSL gives none), for instance when `plain` is longer than the key's bytes less 11.
    QByteArray encrypt(const QByteArray& plain) const;

private:
    struct Free {
        void operator()(evp_pkey_st* key) const;
    };
    RSAPublicKey(std::shared_ptr<evp_pkey_st> key, int bits)
        : m_key(std::move(key)), m_bits(bits) {}

    std::shared_ptr<evp_pkey_st> m_key;
    int m_bits = 0;
};

// The key from rsaPublicKey(modulus:exponent:) as the drivers name it.
inline std::optional<RSAPublicKey> rsaPublicKey(const QString& modulus, const QString& exponent) {
    return RSAPublicKey::fromHex(modulus, exponent);
}

// The hex text of `plain` encrypted with RSAES-PKCS1-v1_5 under the key of `modulus` and
// `exponent` (hex). Fails with "The router sent an encryption key that couldn't be read." when no
// key can be made, else as RSAPublicKey::encrypt().
QString rsaEncryptHex(const QByteArray& plain, const QString& modulus, const QString& exponent);

// AES-CBC with PKCS#7 padding; the key's length (16, 24, 32) picks AES-128/192/256 and the IV is
// one 16-byte block. Fails with "Couldn't encrypt data for the router." or "Couldn't decrypt data
// for the router." on any cipher error: a key or IV of another length, bad padding.
QByteArray aesCBC(const QByteArray& data, const QByteArray& key, const QByteArray& iv,
                  bool encrypt);

// Hex digests of the text's UTF-8 bytes: 32, 40 and 64 characters.
QString md5Hex(const QString& text);
QString sha1Hex(const QString& text);
QString sha256Hex(const QString& text);
// The MD5 hex digest of raw bytes (HTTP Digest answers, whose parts come from the router).
QString md5HexOfBytes(const QByteArray& bytes);

// `count` characters, each drawn uniformly from "0123456789abcdef" by the system's
// cryptographically secure random source.
QString randomHexDigits(int count);

}  // namespace velmora
