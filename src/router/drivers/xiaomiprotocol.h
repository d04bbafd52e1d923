#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora::xiaomi {

// The pieces of a Xiaomi router's sign-in and readings that need no network, so they can be
// tested and fuzzed on their own.

// The settings key of the login key used when the login page offers none.
inline constexpr char builtInKeySetting[] = "xiaomiLoginKey";
// The key that key stands for until the user sets another.
inline constexpr char defaultBuiltInKey[] = "6e1d0b9c4f72e3e85d06c1b7f49e2d1c";

// The built-in login key: the setting's text, or the default when it is unset or empty.
QString builtInKey();

// How the login page asks the password to be proven.
struct LoginChallenge {
    // The "key: '<hex>'" of the page as written there, or the built-in key.
    QString key;
    // SHA-256 instead of SHA-1, on the page's "newEncryptMode" markers.
    bool sha256 = false;
};

LoginChallenge loginChallenge(const QString& loginPage, const QString& builtInKey);

// "0_<six bytes as hex joined by ':'>_<Unix seconds>_<number>": the nonce of one login.
QString nonce(const QByteArray& sixBytes, qint64 unixSeconds, int number);

// H(nonce + H(password + key)), H the challenge's digest, as lower-case hex.
QString passwordProof(const QString& password, const QString& nonce,
                      const LoginChallenge& challenge);

// A rate as the router writes it: the whole text as a C-locale floating-point number, finite.
std::optional<double> rateValue(const QString& text);

}  // namespace velmora::xiaomi
