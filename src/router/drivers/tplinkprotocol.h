#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::tplink {

// The pieces of a TP-Link router's encrypted web protocol that need no network, so they can be
// tested and fuzzed on their own.

// An RSA public key as the router hands it out: hex modulus and hex exponent.
struct PublicKey {
    QString modulus;
    QString exponent;
};

// The key under `member` ("password" or "key") of a reply's "data": an array whose first two
// elements read as text. None when anything is missing or of another type.
std::optional<PublicKey> publicKeyIn(const QJsonObject& reply, const QString& member);

// The sequence number of the auth read: the whole text of the value (a JSON number read as its
// decimal text) as a signed 64-bit decimal integer, an optional sign in front, no blanks.
std::optional<qint64> sequenceNumber(const QJsonValue& value);

// The text signed with every encrypted request: "k=<aesKey>&i=<aesIV>&h=<hash>&s=<s>" at login
// (the router learns the AES key and IV from it), "h=<hash>&s=<s>" afterwards.
QString signText(bool isLogin, const QString& aesKey, const QString& aesIV, const QString& hash,
                 qint64 s);

// The sign text cut from its start into pieces of 53 characters, the last holding the rest; an
// empty text gives no piece. The router's keys are too short for more in one RSA block.
QStringList signPieces(const QString& text);

// Each piece RSA-encrypted (PKCS#1 v1.5) under the hex key, the hex results joined in order,
// each as wide as the modulus. An empty text gives an empty result; a failing piece throws its
// RouterError.
QString rsaEncryptChunked(const QString& text, const QString& modulus, const QString& exponent);

// "data" of an encrypted reply: strict base64, AES-128-CBC decrypted with the conversation's key
// and IV, a JSON object. None for anything else.
std::optional<QJsonObject> decryptReply(const QByteArray& body, const QByteArray& aesKey,
                                        const QByteArray& aesIV);

}  // namespace velmora::tplink
