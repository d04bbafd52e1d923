/*
 * Feeds WWW-Authenticate challenges to authorizationFor and checks which get an answer and which
 * get std::nullopt. The lambda fixes credential, method and path, so the first test varies only
 * the challenge until its last loop, which keeps a good challenge and varies the user name.
 */
#include "router/httpauthentication.h"
#include "router/routerhttp.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(HTTPAuthenticationTest, ADigestChallengeWithControlCharactersIsNotAnswered) {
    const RouterCredential credential{QStringLiteral("admin"), QStringLiteral("pw")};
    const auto answer = [&](const QByteArray& challenge) {
        return authorizationFor(challenge, credential, "GET", "/", false);
    };
    ASSERT_TRUE(answer(R"(Digest realm="router", nonce="n1", qop="auth")"));
    EXPECT_TRUE(answer("Digest realm=\"a\tb\", nonce=\"n1\""));

    // CR, LF, NUL and DEL are each refused, whereas the tab above passes. The third challenge
    // states its length, 40 bytes, because a plain C string would end at the zero byte and lose
    // the rest.
    const QByteArray forged[] = {
        "Digest realm=\"r\rX-A: 1\", nonce=\"n1\"",
        "Digest realm=\"r\", nonce=\"n1\nX-A: 1\"",
        QByteArray("Digest realm=\"r\", nonce=\"n\0\", qop=\"auth\"", 40),
        "Digest realm=\"r\", nonce=\"n1\", opaque=\"o\x7f\"",
    };
    for (const QByteArray& challenge : forged)
        EXPECT_EQ(answer(challenge), std::nullopt) << challenge.toStdString();

    // The user name goes into the answer as it stands: one that would break the line is not sent.
    for (const QString& user : {QStringLiteral("admin\r\nX-A: 1"), QStringLiteral("admin\n"),
                                QStringLiteral("ad") + QChar(0) + QStringLiteral("min")}) {
        const RouterCredential forging{user, QStringLiteral("pw")};
        EXPECT_EQ(authorizationFor(R"(Digest realm="router", nonce="n1", qop="auth")", forging,
                                   "GET", "/", false),
                  std::nullopt);
    }
}

}  // namespace
}  // namespace velmora
