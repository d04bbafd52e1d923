/*
 * Answers a server's authentication challenges with the value of an Authorization header. The
 * challenge header is split at its unquoted commas, the items are grouped into one Challenge per
 * scheme, and authorizationFor() tries the Digest challenges in the order offered before it
 * considers Basic, which needs TLS. A challenge that cannot be answered gives none, and the search
 * moves on. No state is kept between calls, so each Digest answer gets a new client nonce.
 */
#include "router/httpauthentication.h"

#include "router/drivercrypto.h"
#include "router/routerhttp.h"

#include <QList>
#include <QMap>

#include <algorithm>

namespace velmora {

namespace {

// The lower-cased scheme and names let the lookups below use plain comparisons, however the server
// writes them.
struct Challenge {
    QByteArray scheme;                        // lower case
    QMap<QByteArray, QByteArray> parameters;  // names in lower case, values unquoted
};

// Splits at commas that are outside quoted strings.
QList<QByteArray> splitOutsideQuotes(const QByteArray& text) {
    // `realm="a,b", nonce="n"` gives two items, with the comma in the realm kept. Quotes, escapes
    // and blanks stay in the items for the later steps to remove.
    QList<QByteArray> items;
    QByteArray current;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An escaped pair is copied whole, so that `\"` inside a quoted string does not end it.
        if (quoted && c == '\\' && i + 1 < text.size()) {
            current += c;
            current += text[++i];
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted) {
            items.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last item has no comma after it. An empty text therefore gives one empty item, which
    // parseChallenges skips.
    items.append(current);
    return items;
}

QByteArray unquoted(QByteArray value) {
    value = value.trimmed();
    if (value.size() < 2 || !value.startsWith('"') || !value.endsWith('"'))
        return value;
    QByteArray plain;
    for (qsizetype i = 1; i + 1 < value.size(); ++i) {
        // The bound keeps a backslash just before the closing quote from taking that quote as its
        // escaped character; the backslash is then kept itself.
        if (value[i] == '\\' && i + 2 < value.size())
            ++i;
        plain += value[i];
    }
    return plain;
}

void addParameter(Challenge& challenge, const QByteArray& item) {
    const qsizetype equals = item.indexOf('=');
    // An item without "=" or without a name is dropped. The split is at the first "=", so a value
    // may hold more of them, and a repeated name keeps its last value.
    if (equals > 0)
        challenge.parameters.insert(item.left(equals).trimmed().toLower(),
                                    unquoted(item.mid(equals + 1)));
}

// "Digest realm="r", nonce="n", Basic realm="r"" -> two challenges. An item that starts with a
// token followed by a blank (or is a bare token) opens a new challenge; the rest are parameters.
QList<Challenge> parseChallenges(const QByteArray& header) {
    QList<Challenge> challenges;
    for (const QByteArray& raw : splitOutsideQuotes(header)) {
        const QByteArray item = raw.trimmed();
        if (item.isEmpty())
            continue;
        const qsizetype blank = item.indexOf(' ');
        const qsizetype equals = item.indexOf('=');
        // In `Digest realm="r"` the blank comes before the "=", so a challenge opens; in
        // `realm="my router"` it comes after, inside the value, so the item is a parameter.
        const bool opensChallenge = equals < 0 || (blank > 0 && blank < equals);
        if (opensChallenge) {
            Challenge challenge;
            challenge.scheme = (blank > 0 ? item.left(blank) : item).toLower();
            if (blank > 0)
                addParameter(challenge, item.mid(blank + 1));
            challenges.append(challenge);
        } else if (!challenges.isEmpty()) {
            // Parameters belong to the challenge opened last; those that come before any scheme
            // are dropped.
            addParameter(challenges.last(), item);
        }
    }
    return challenges;
}

QByteArray md5(const QByteArray& text) {
    return md5HexOfBytes(text).toLatin1();
}

QByteArray quoted(const QByteArray& value) {
    QByteArray escaped = value;
    // Backslashes go first: the other order would double the ones just added before quotes. `a"b`
    // becomes `"a\"b"`.
    escaped.replace('\\', "\\\\");
    escaped.replace('"', "\\\"");
    return '"' + escaped + '"';
}

// A value that would carry a line break or another control character (a tab is allowed in a
// header) into our Authorization header, and so forge header lines of its own or be cut short.
bool holdsControlCharacters(const QByteArray& value) {
    return std::any_of(value.cbegin(), value.cend(), [](char c) {
        // Without the cast, bytes from 0x80 up, as in UTF-8 names, would be negative where char is
        // signed and count as control characters.
        return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
    });
}

bool holdsControlCharacters(const Challenge& challenge) {
    return std::any_of(challenge.parameters.cbegin(), challenge.parameters.cend(),
                       [](const QByteArray& value) { return holdsControlCharacters(value); });
}

// Computes the Digest response for one request; `method` and `uri` must be exactly those sent, as
// the server hashes them again to compare. None when the algorithm is neither MD5 nor MD5-sess,
// when "qop" is offered without "auth", or when a value holds control characters.
std::optional<QByteArray> digestAnswer(const Challenge& challenge,
                                       const RouterCredential& credential, const QByteArray& method,
                                       const QByteArray& uri) {
    if (holdsControlCharacters(challenge))
        return std::nullopt;
    const QByteArray algorithm = challenge.parameters.value("algorithm", "MD5");
    const bool session = algorithm.compare("MD5-sess", Qt::CaseInsensitive) == 0;
    if (!session && algorithm.compare("MD5", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QList<QByteArray> qops = challenge.parameters.value("qop").split(',');
    const bool hasQop = challenge.parameters.contains("qop");
    // The server may offer a list: "auth,auth-int" is answered with "auth".
    const bool qopAuth = std::any_of(qops.begin(), qops.end(),
                                     [](const QByteArray& qop) { return qop.trimmed() == "auth"; });
    // A missing "qop" is no refusal: the response then takes the older form, without count and
    // client nonce.
    if (hasQop && !qopAuth)
        return std::nullopt;

    // The user name is written into the header as text and so is checked like the server's values;
    // the password enters only through the hash.
    const QByteArray user = credential.user.toUtf8();
    if (holdsControlCharacters(user))
        return std::nullopt;
    const QByteArray realm = challenge.parameters.value("realm");
    const QByteArray nonce = challenge.parameters.value("nonce");
    const QByteArray cnonce = randomHexDigits(16).toLatin1();
    // The same count and client nonce go into the hash and into the header below; if they
    // differed, the server would compute another response.
    const QByteArray count = "00000001";
    QByteArray ha1 = md5(user + ':' + realm + ':' + credential.password.toUtf8());
    // The session variant hashes the first digest once more with both nonces, which ties it to
    // this exchange.
    if (session)
        ha1 = md5(ha1 + ':' + nonce + ':' + cnonce);
    const QByteArray ha2 = md5(method + ':' + uri);
    const QByteArray response =
        qopAuth ? md5(ha1 + ':' + nonce + ':' + count + ':' + cnonce + ":auth:" + ha2)
                : md5(ha1 + ':' + nonce + ':' + ha2);

    // The algorithm is repeated in the server's own spelling, or as "MD5" when it named none. Like
    // "qop" and "nc", it is written without quotes.
    QByteArray answer = "Digest username=" + quoted(user) + ", realm=" + quoted(realm) +
                        ", nonce=" + quoted(nonce) + ", uri=" + quoted(uri) +
                        ", algorithm=" + algorithm + ", response=" + quoted(response);
    if (qopAuth)
        answer += ", qop=auth, nc=" + count + ", cnonce=" + quoted(cnonce);
    // The server expects this value back unchanged, and only when it sent one.
    if (challenge.parameters.contains("opaque"))
        answer += ", opaque=" + quoted(challenge.parameters.value("opaque"));
    return answer;
}

}  // namespace

std::optional<QByteArray> authorizationFor(const QByteArray& challenges,
                                           const RouterCredential& credential,
                                           const QByteArray& method, const QByteArray& uri,
                                           bool overTLS) {
    const QList<Challenge> offered = parseChallenges(challenges);
    for (const Challenge& challenge : offered)
        if (challenge.scheme == "digest")
            if (auto answer = digestAnswer(challenge, credential, method, uri))
                return answer;
    // Basic carries the password merely Base64-encoded, readable to anyone on the way, so without
    // TLS the result is none even when Basic is all the server offers.
    if (!overTLS)
        return std::nullopt;
    for (const Challenge& challenge : offered)
        if (challenge.scheme == "basic")
            return "Basic " + (credential.user + u':' + credential.password).toUtf8().toBase64();
    return std::nullopt;
}

}  // namespace velmora
