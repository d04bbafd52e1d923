/*
 * Checks the crypto helpers that router drivers share: hex and DER encoding, digests, random
 * digits, AES in CBC mode, and RSA with a key given as hex. Fixed results are compared with known
 * vectors, while results with random padding are checked by decrypting them again. Failures must
 * arrive as a RouterError with a full sentence, which one helper catches and returns as text for
 * comparison.
 */
#include "router/drivercrypto.h"
#include "router/routererror.h"

#include "support/testcrypto.h"

#include <QRegularExpression>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace velmora {
namespace {

QByteArray bytes(const char* hex) {
    return QByteArray::fromHex(hex);
}

// Returns "no failure" when nothing was thrown, which matches none of the expected sentences.
// Other exception types are not caught and fail the test.
QString sentenceOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const RouterError& error) {
        EXPECT_EQ(error.kind(), RouterError::Kind::unexpected);
        return error.description();
    }
    return "no failure";
}

TEST(HexTest, ConvertsBothWays) {
    EXPECT_EQ(hexString(bytes("00ab")), "00ab");
    EXPECT_EQ(hexString({}), "");
    EXPECT_EQ(digestHexString(bytes("00ab7f")), (QStringList{"00", "ab", "7f"}));
    // An odd number of digits gets a leading zero, so "abc" becomes 0a bc. Empty text is valid and
    // gives no bytes, while a space or a letter beyond f makes the whole text invalid.
    const QList<QPair<QString, std::optional<QByteArray>>> cases = {
        {"abc", bytes("0abc")}, {"ABCD", bytes("abcd")}, {"0g", std::nullopt},
        {"", QByteArray()},     {"f", bytes("0f")},      {"12 4", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(dataFromHex(text), expected) << text.toStdString();
}

TEST(DerTest, EncodesLengthsAndIntegers) {
    EXPECT_EQ(derLength(0), bytes("00"));
    EXPECT_EQ(derLength(127), bytes("7f"));
    // Up to 127 the length is one byte. From 128 on, the first byte is 80 plus the number of
    // length bytes, so 256 becomes 82 01 00.
    EXPECT_EQ(derLength(128), bytes("8180"));
    EXPECT_EQ(derLength(256), bytes("820100"));
    // Leading zeros are stripped, but 80 has its top bit set and would read as negative, so one
    // zero goes back in front: tag 02, length 02, then 00 80.
    EXPECT_EQ(derInteger(bytes("000080")), bytes("02020080"));
    // An empty number is written as a single zero byte, since a DER integer needs at least one.
    EXPECT_EQ(derInteger({}), bytes("020100"));
    EXPECT_EQ(derInteger(bytes("0000")), bytes("020100"));
    EXPECT_EQ(derInteger(bytes("7f")), bytes("02017f"));
}

TEST(DigestTest, MatchesTheStandardsVectors) {
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5HexOfBytes("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Text is digested as UTF-8.
    EXPECT_EQ(md5Hex(QString::fromUtf8("é")), md5HexOfBytes("\xc3\xa9"));
}

TEST(RandomHexDigitsTest, GivesLowerCaseHexOfTheCountAsked) {
    EXPECT_EQ(randomHexDigits(0), "");
    const QString digits = randomHexDigits(16);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(digits).hasMatch())
        << digits.toStdString();
    // Two equal draws of 32 digits, 128 random bits, are too unlikely to upset the test.
    EXPECT_NE(randomHexDigits(32), randomHexDigits(32));
}

TEST(AesCBCTest, MatchesNISTAndRoundTrips) {
    // NIST SP 800-38A, F.2.1 CBC-AES128.Encrypt, first block; PKCS#7 then adds a whole block.
    const QByteArray key = bytes("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray iv = bytes("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = bytes("6bc1bee22e409f96e93d7e117393172a");
    const QByteArray cipher = aesCBC(plain, key, iv, true);
    ASSERT_EQ(cipher.size(), 32);
    EXPECT_EQ(cipher.left(16), bytes("7649abac8119b246cee98e9b12e9197d"));
    EXPECT_EQ(aesCBC(cipher, key, iv, false), plain);

    // Even empty input gets padding, which fills one whole block.
    EXPECT_EQ(aesCBC({}, key, iv, true).size(), 16);
    EXPECT_EQ(aesCBC(aesCBC({}, key, iv, true), key, iv, false), QByteArray());
    // A 32-byte key must work as well; 17 bytes run one byte into a second block, so the padding
    // has to be taken off correctly.
    const QByteArray key256(32, 'k');
    EXPECT_EQ(aesCBC(aesCBC("seventeen bytes!!", key256, iv, true), key256, iv, false),
              "seventeen bytes!!");
}

TEST(AesCBCTest, CipherErrorsFailWithTheDirectionsSentence) {
    const QByteArray iv(16, '\0');
    // A 10-byte key fits no AES variant, and the next case has an IV of 8 bytes where 16 are
    // needed.
    EXPECT_EQ(sentenceOf([&] { aesCBC("x", QByteArray(10, 'k'), iv, true); }),
              "Couldn't encrypt data for the router.");
    EXPECT_EQ(sentenceOf([&] { aesCBC("x", QByteArray(16, 'k'), QByteArray(8, 'i'), true); }),
              "Couldn't encrypt data for the router.");
    // The input is one whole block, but what it decrypts to does not end in valid padding.
    EXPECT_EQ(sentenceOf([&] { aesCBC(QByteArray(16, 'x'), QByteArray(16, 'k'), iv, false); }),
              "Couldn't decrypt data for the router.");
    // Five bytes are not a whole block, so this cannot be CBC output.
    EXPECT_EQ(sentenceOf([&] { aesCBC("short", QByteArray(16, 'k'), iv, false); }),
              "Couldn't decrypt data for the router.");
}

TEST(RsaTest, EncryptsForAKeyGivenAsHexAndRoundTrips) {
    const test::TestRSAKey generated = test::generateRSAKey(1024);
    // 1024 bits are 128 bytes, or 256 hex digits.
    ASSERT_EQ(generated.modulus.size(), 256);

    ASSERT_TRUE(rsaPublicKey(generated.modulus, "010001"));
    EXPECT_EQ(rsaPublicKey(generated.modulus, "010001")->bits(), 1024);
    // A leading zero byte adds nothing to the value, so the key size stays the same.
    EXPECT_EQ(rsaPublicKey("00" + generated.modulus, "010001")->bits(), 1024);

    // The modulus is passed in lower case here and as generated below; both must give the same
    // key.
    const QString first =
        rsaEncryptHex("admin:secret", generated.modulus.toLower(), generated.exponent);
    const QString second = rsaEncryptHex("admin:secret", generated.modulus, generated.exponent);
    EXPECT_EQ(first.size(), 256);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]+$").match(first).hasMatch());
    EXPECT_NE(first, second);  // random padding
    EXPECT_EQ(test::rsaDecrypt(generated, *dataFromHex(first)), "admin:secret");
    EXPECT_EQ(test::rsaDecrypt(generated, *dataFromHex(second)), "admin:secret");
}

TEST(RsaTest, AModulusWhoseTopBitIsClearIsAcceptedAsItsByteSize) {
    const test::TestRSAKey generated = test::generateRSAKey(1023);
    // Makes sure the generated key really is the case wanted: a first byte below 80 hex.
    ASSERT_LT(generated.modulus.left(2).toInt(nullptr, 16), 0x80);

    const auto key = rsaPublicKey(generated.modulus, generated.exponent);
    ASSERT_TRUE(key);
    // The size is counted in whole bytes: 1023 bits still fill 128 bytes, which gives 1024.
    EXPECT_EQ(key->bits(), 1024);
    const QString cipher = rsaEncryptHex("admin:secret", generated.modulus, generated.exponent);
    EXPECT_EQ(test::rsaDecrypt(generated, *dataFromHex(cipher)), "admin:secret");
}

TEST(RsaTest, BadKeysAndOversizedInputFailWithSentences) {
    const test::TestRSAKey generated = test::generateRSAKey(1024);
    const QString unreadable = "The router sent an encryption key that couldn't be read.";
    // Letters that are not hex, an empty modulus and a modulus of zero all end in the same
    // sentence, whichever of the two numbers is bad.
    EXPECT_EQ(sentenceOf([&] { rsaEncryptHex("x", "zz" + generated.modulus, "010001"); }),
              unreadable);
    EXPECT_EQ(sentenceOf([&] { rsaEncryptHex("x", generated.modulus, "01x001"); }), unreadable);
    EXPECT_EQ(sentenceOf([&] { rsaEncryptHex("x", "", "010001"); }), unreadable);
    EXPECT_EQ(sentenceOf([&] { rsaEncryptHex("x", "0000", "010001"); }), unreadable);

    // 1024 bits hold at most 128 - 11 bytes.
    EXPECT_NO_THROW(rsaEncryptHex(QByteArray(117, 'a'), generated.modulus, generated.exponent));
    // One byte above the limit. The text in brackets is matched loosely, so only the sentence
    // around it is fixed.
    EXPECT_THAT(sentenceOf([&] {
                    rsaEncryptHex(QByteArray(118, 'a'), generated.modulus, generated.exponent);
                }).toStdString(),
                ::testing::MatchesRegex("Couldn't encrypt for the router \\(.+\\)\\."));
}

}  // namespace
}  // namespace velmora
