/*
 * Turns text and bytes into the forms a router login or request needs: hex text, digests, RSA and
 * AES-CBC ciphertexts and random hex digits, with OpenSSL doing the cryptography. For RSA, a
 * modulus and exponent in hex become bytes, are wrapped as a DER key that OpenSSL parses, and the
 * resulting key object encrypts. Unreadable hex or keys come back as an empty optional, a failed
 * digest as an empty string, and failed encryption or decryption as a thrown RouterError. The only
 * state shared between calls is OpenSSL's error queue, kept per thread.
 */
#include "router/drivercrypto.h"

#include "router/routererror.h"

#include <QRandomGenerator>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <climits>

namespace velmora {

namespace {

// Gives -1 for anything but ASCII hex digits, so digits of other scripts are refused too.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Zeros alone leave an empty array: derInteger() then puts one zero back, and fromHex() refuses
// such a modulus.
QByteArray withoutLeadingZeros(const QByteArray& bytes) {
    qsizetype first = 0;
    while (first < bytes.size() && bytes[first] == '\0')
        ++first;
    return bytes.mid(first);
}

QString digestHex(const EVP_MD* algorithm, const QByteArray& input) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(input.constData(), static_cast<size_t>(input.size()), digest, &length, algorithm,
                   nullptr) != 1)
        return {};
    return hexString(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)));
}

// The reason of OpenSSL's most recent error on this thread, if it recorded one.
QString openSSLReason() {
    // Takes the oldest queued entry and drops the rest; encrypt() empties the queue before it
    // starts, so an entry found here comes from its own calls.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return {};
    const char* reason = ERR_reason_error_string(code);
    return reason ? QString::fromUtf8(reason) : QString();
}

// The length is in bytes; any other gives null, which aesCBC() turns into an error.
const EVP_CIPHER* aesCBCCipher(qsizetype keyLength) {
    switch (keyLength) {
        case 16:
            return EVP_aes_128_cbc();
        case 24:
            return EVP_aes_192_cbc();
        case 32:
            return EVP_aes_256_cbc();
        default:
            return nullptr;
    }
}

}  // namespace

QString hexString(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

// One two-digit lower-case string per byte, leading zero kept: bytes 0a ff give "0a" and "ff".
QStringList digestHexString(const QByteArray& digest) {
    QStringList parts;
    parts.reserve(digest.size());
    for (const char byte : digest)
        parts.append(hexString(QByteArray(1, byte)));
    return parts;
}

// An odd count of digits gets a zero in front, so "10001" is read as 01 00 01. Empty text gives an
// empty array, while one foreign character, such as a space or the x of "0x", refuses the whole
// text.
std::optional<QByteArray> dataFromHex(const QString& text) {
    const QString even = text.size() % 2 ? QStringLiteral("0") + text : text;
    QByteArray bytes;
    bytes.reserve(even.size() / 2);
    for (qsizetype i = 0; i < even.size(); i += 2) {
        const int high = hexDigit(even[i]);
        const int low = hexDigit(even[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

// Below 128 the length is a single byte. Otherwise the first byte is 0x80 plus the count of length
// bytes, which follow with the highest first: 300 becomes 82 01 2c.
QByteArray derLength(std::size_t length) {
    if (length < 128)
        return QByteArray(1, static_cast<char>(length));
    QByteArray bigEndian;
    for (std::size_t rest = length; rest > 0; rest >>= 8)
        bigEndian.prepend(static_cast<char>(rest & 0xff));
    return QByteArray(1, static_cast<char>(0x80 + bigEndian.size())) + bigEndian;
}

// DER integers are signed and minimal. Surplus zeros go, and one zero returns when the top bit is
// set, or the number would read as negative: 80 becomes 02 02 00 80, and 00 05 becomes 02 01 05.
QByteArray derInteger(const QByteArray& bytes) {
    QByteArray content = withoutLeadingZeros(bytes);
    if (content.isEmpty())
        content = QByteArray(1, '\0');
    else if (static_cast<unsigned char>(content[0]) >= 0x80)
        content.prepend('\0');
    return QByteArray(1, '\x02') + derLength(static_cast<std::size_t>(content.size())) + content;
}

void RSAPublicKey::Free::operator()(evp_pkey_st* key) const {
    EVP_PKEY_free(key);
}

std::optional<RSAPublicKey> RSAPublicKey::fromHex(const QString& modulus, const QString& exponent) {
    const auto modulusBytes = dataFromHex(modulus);
    const auto exponentBytes = dataFromHex(exponent);
    if (!modulusBytes || !exponentBytes)
        return std::nullopt;
    // Counted without padding zeros, as the size check below compares against it; the upper bound
    // keeps the bit count within an int.
    const qsizetype significant = withoutLeadingZeros(*modulusBytes).size();
    if (significant == 0 || significant > INT_MAX / 8)
        return std::nullopt;
    const int bits = static_cast<int>(significant * 8);

    const QByteArray body = derInteger(*modulusBytes) + derInteger(*exponentBytes);
    // A SEQUENCE of modulus and then exponent, the PKCS#1 layout that d2i_PublicKey expects for
    // RSA.
    const QByteArray der =
        QByteArray(1, '\x30') + derLength(static_cast<std::size_t>(body.size())) + body;
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    EVP_PKEY* raw = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.size()));
    ERR_clear_error();
    if (!raw)
        return std::nullopt;
    // Owned from here, so the refusal below frees the key as well.
    std::shared_ptr<evp_pkey_st> key(raw, Free());
    // OpenSSL must read the modulus the router sent, not another number: its bit count falls in
    // the modulus's last significant byte (a 1023-bit key is as good as a 1024-bit one).
    const int readBits = EVP_PKEY_get_bits(raw);
    // With 128 significant bytes, sizes from 1017 to 1024 bits pass.
    if (readBits <= bits - 8 || readBits > bits)
        return std::nullopt;
    return RSAPublicKey(std::move(key), bits);
}

// PKCS#1 v1.5 padding is random, so equal input gives different output each time. It takes at
// least 11 bytes of the block: a 1024-bit key accepts up to 117 bytes, and longer input throws.
QByteArray RSAPublicKey::encrypt(const QByteArray& plain) const {
    ERR_clear_error();
    const auto fail = [] {
        QString reason = openSSLReason();
        if (reason.isEmpty())
            reason = QStringLiteral("RSA");
        return RouterError::unexpected(QStringLiteral("Couldn't encrypt for the router (") +
                                       reason + QStringLiteral(")."));
    };
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_from_pkey(nullptr, m_key.get(), nullptr), &EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0)
        throw fail();
    const auto* input = reinterpret_cast<const unsigned char*>(plain.constData());
    // The first call, without an output buffer, only asks for the largest size; the second writes
    // and sets the actual length.
    size_t length = 0;
    if (EVP_PKEY_encrypt(context.get(), nullptr, &length, input,
                         static_cast<size_t>(plain.size())) <= 0)
        throw fail();
    QByteArray cipher(static_cast<qsizetype>(length), '\0');
    if (EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char*>(cipher.data()), &length,
                         input, static_cast<size_t>(plain.size())) <= 0)
        throw fail();
    cipher.truncate(static_cast<qsizetype>(length));
    return cipher;
}

QString rsaEncryptHex(const QByteArray& plain, const QString& modulus, const QString& exponent) {
    const auto key = RSAPublicKey::fromHex(modulus, exponent);
    if (!key)
        throw RouterError::unexpected(
            QStringLiteral("The router sent an encryption key that couldn't be read."));
    return hexString(key->encrypt(plain));
}

// OpenSSL's default PKCS#7 padding stays on: encrypting 16 bytes gives 32, and decrypting throws
// when the length is not a whole number of blocks or the padding does not fit.
QByteArray aesCBC(const QByteArray& data, const QByteArray& key, const QByteArray& iv,
                  bool encrypt) {
    const auto fail = [encrypt] {
        ERR_clear_error();
        return RouterError::unexpected(
            encrypt ? QStringLiteral("Couldn't encrypt data for the router.")
                    : QStringLiteral("Couldn't decrypt data for the router."));
    };
    const EVP_CIPHER* cipher = aesCBCCipher(key.size());
    // OpenSSL reads a whole block of IV whatever it is given: a shorter one must not reach it.
    if (!cipher || iv.size() != EVP_CIPHER_get_iv_length(cipher) || data.size() > INT_MAX - 64)
        throw fail();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    // Padding adds at most one block: 20 bytes encrypt to 32, within the 36 reserved.
    QByteArray output(data.size() + EVP_CIPHER_get_block_size(cipher), '\0');
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    int written = 0;
    int finalWritten = 0;
    if (!context ||
        EVP_CipherInit_ex(
            context.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
            reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0) != 1 ||
        EVP_CipherUpdate(context.get(), out, &written,
                         reinterpret_cast<const unsigned char*>(data.constData()),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1)
        throw fail();
    // The final step writes right behind the update's output, so both counts together are the true
    // length.
    output.truncate(written + finalWritten);
    return output;
}

QString md5Hex(const QString& text) {
    return digestHex(EVP_md5(), text.toUtf8());
}

// For input that is already bytes: passing it through text and UTF-8 could change it and so the
// digest.
QString md5HexOfBytes(const QByteArray& bytes) {
    return digestHex(EVP_md5(), bytes);
}

QString sha1Hex(const QString& text) {
    return digestHex(EVP_sha1(), text.toUtf8());
}

QString sha256Hex(const QString& text) {
    return digestHex(EVP_sha256(), text.toUtf8());
}

// Draws from the operating system's secure generator; a count of zero or less gives an empty
// string.
QString randomHexDigits(int count) {
    static constexpr char digits[] = "0123456789abcdef";
    QString text;
    text.reserve(qMax(count, 0));
    // 16 divides the generator's range exactly, so a bounded draw carries no bias.
    for (int i = 0; i < count; ++i)
        text.append(QLatin1Char(digits[QRandomGenerator::system()->bounded(16)]));
    return text;
}

}  // namespace velmora
