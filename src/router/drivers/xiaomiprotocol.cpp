/*
 * Computes the values a login needs, without network access, and reads traffic rates.
 * loginChallenge takes the key and digest kind from the login page, and passwordProof combines
 * them with the password and a nonce.
 */
#include "router/drivers/xiaomiprotocol.h"

#include "router/drivercrypto.h"
#include "router/drivertoolkit.h"

#include <QSettings>
#include <QStringList>

#include <charconv>
#include <cmath>

namespace velmora::xiaomi {

QString builtInKey() {
    // A non-empty setting takes precedence over the default; an empty one counts as not set.
    const QString key = QSettings().value(QLatin1String(builtInKeySetting)).toString();
    return key.isEmpty() ? QString::fromLatin1(defaultBuiltInKey) : key;
}

LoginChallenge loginChallenge(const QString& loginPage, const QString& builtInKey) {
    const QStringList keys = regexCaptures(QStringLiteral("key:\\s*'([0-9a-fA-F]+)'"), loginPage);
    return {keys.isEmpty() ? builtInKey : keys.first(),
            loginPage.contains(u"newEncryptMode: 1") || loginPage.contains(u"newEncryptMode:1")};
}

QString nonce(const QByteArray& sixBytes, qint64 unixSeconds, int number) {
    // With bytes 01 to 06, time 1700000000 and number 42 this gives
    // "0_01:02:03:04:05:06_1700000000_42".
    return QStringLiteral("0_") + QString::fromLatin1(sixBytes.toHex(':')) + u'_' +
           QString::number(unixSeconds) + u'_' + QString::number(number);
}

QString passwordProof(const QString& password, const QString& nonce,
                      const LoginChallenge& challenge) {
    const auto digest = challenge.sha256 ? sha256Hex : sha1Hex;
    // Both rounds use the same digest, and the inner result enters the outer one as hex text after
    // the nonce.
    return digest(nonce + digest(password + challenge.key));
}

std::optional<double> rateValue(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    const char* end = bytes.constData() + bytes.size();
    double value = 0;
    // from_chars reads the C locale and no blanks; only the whole text counts.
    const auto [stop, error] = std::from_chars(bytes.constData(), end, value);
    // from_chars also accepts "inf" and "nan", which the finite check turns away, and stops early
    // on "12KB", which the end check catches.
    if (error != std::errc() || stop != end || !std::isfinite(value) || text.isEmpty())
        return std::nullopt;
    return value;
}

}  // namespace velmora::xiaomi
