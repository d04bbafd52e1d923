// The TP-Link sign-in replies: the public keys, the sequence number and the encrypted replies.

#include "fuzztarget.h"

#include "router/drivers/tplinkprotocol.h"

#include <QJsonDocument>
#include <QJsonObject>

// Fields: a reply holding keys and a sequence number, an encrypted reply.
VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QList<QByteArray> parts = fuzz::fields(data, size, 2);
    const QJsonObject reply = QJsonDocument::fromJson(parts[0]).object();
    tplink::publicKeyIn(reply, QStringLiteral("password"));
    tplink::publicKeyIn(reply, QStringLiteral("key"));
    tplink::sequenceNumber(reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("seq")));

    // A key and IV of the right size, so the decryption itself runs on what came in.
    const QByteArray key("0123456789abcdef");
    const QByteArray iv("fedcba9876543210");
    tplink::decryptReply(parts[1], key, iv);

    const QString text = QString::fromUtf8(parts[1]);
    const QStringList pieces = tplink::signPieces(text);
    VELMORA_FUZZ_CHECK(pieces.join(QString()) == text, text);
    for (const QString& piece : pieces)
        VELMORA_FUZZ_CHECK(!piece.isEmpty() && piece.size() <= 53, piece);
    return 0;
}
