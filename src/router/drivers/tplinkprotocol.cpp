/*
 * Turns the router's replies into keys, numbers and JSON objects, and builds the signature that
 * goes with an encrypted request. On the way out, signText writes the text, signPieces cuts it and
 * rsaEncryptChunked encrypts and joins the pieces. On the way in, the readers return none for
 * malformed input, so the caller decides what a bad reply means. Nothing here keeps state between
 * calls.
 */
#include "router/drivers/tplinkprotocol.h"

#include "router/drivercrypto.h"
#include "router/drivertoolkit.h"
#include "router/routererror.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace velmora::tplink {

namespace {

constexpr qsizetype signPieceLength = 53;

}  // namespace

std::optional<PublicKey> publicKeyIn(const QJsonObject& reply, const QString& member) {
    const QJsonArray key = reply.value(QStringLiteral("data")).toObject().value(member).toArray();
    if (key.size() < 2)
        return std::nullopt;
    const std::optional<QString> modulus = jsonString(key.at(0));
    const std::optional<QString> exponent = jsonString(key.at(1));
    if (!modulus || !exponent)
        return std::nullopt;
    return PublicKey{*modulus, *exponent};
}

std::optional<qint64> sequenceNumber(const QJsonValue& value) {
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const std::optional<QString> text = jsonString(value);
    // toLongLong() alone would also take blanks around the number.
    if (!text || !decimal.match(*text).hasMatch())
        return std::nullopt;
    // A number that matches the pattern can still be out of range: "9223372036854775808" is one
    // past the largest qint64, so ok turns false and the result is none.
    bool ok = false;
    const qint64 number = text->toLongLong(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

QString signText(bool isLogin, const QString& aesKey, const QString& aesIV, const QString& hash,
                 qint64 s) {
    const QString tail = QStringLiteral("h=") + hash + QStringLiteral("&s=") + QString::number(s);
    if (!isLogin)
        return tail;
    return QStringLiteral("k=") + aesKey + QStringLiteral("&i=") + aesIV + u'&' + tail;
}

QStringList signPieces(const QString& text) {
    QStringList pieces;
    // A login text with a 10-digit s has 85 characters and gives pieces of 53 and 32, as mid()
    // stops at the end of the text. After login the same s makes 47 characters, which fit in one
    // piece.
    for (qsizetype at = 0; at < text.size(); at += signPieceLength)
        pieces.append(text.mid(at, signPieceLength));
    return pieces;
}

QString rsaEncryptChunked(const QString& text, const QString& modulus, const QString& exponent) {
    QString sign;
    for (const QString& piece : signPieces(text))
        sign += rsaEncryptHex(piece.toUtf8(), modulus, exponent);
    return sign;
}

std::optional<QJsonObject> decryptReply(const QByteArray& body, const QByteArray& aesKey,
                                        const QByteArray& aesIV) {
    const QJsonValue data = QJsonDocument::fromJson(body).object().value(QStringLiteral("data"));
    if (!data.isString())
        return std::nullopt;
    // The abort option makes a stray character fail the decoding; by default Qt would skip it and
    // hand altered bytes to the decryption.
    const auto cipher = QByteArray::fromBase64Encoding(
        data.toString().toLatin1(),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!cipher)
        return std::nullopt;
    QByteArray plain;
    // A decryption error becomes none, like any other unreadable reply, so callers have one case
    // to handle.
    try {
        plain = aesCBC(*cipher, aesKey, aesIV, false);
    } catch (const RouterError&) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(plain);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

}  // namespace velmora::tplink
