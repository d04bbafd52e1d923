/*
 * Pins down the helpers that drivers use to read loosely formed router replies and to build and
 * log request paths. Most tests are tables of input and expected result, and they concentrate on
 * odd input: wrong types, overflow, stray blanks and broken markup. The XML reader is also
 * compared with a slower regular expression on random text and run on very long input to show that
 * its work stays linear. The last tests cover shortening text for display, removing secrets from
 * paths and encoding a router's value as one path segment.
 */
#include "router/drivertoolkit.h"
#include "router/redaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace velmora {
namespace {

// A JSON value as the reader yields it from a document's text.
QJsonValue json(const char* text) {
    // The text is wrapped in an array because a document's top level has to be an array or an
    // object. Text that does not parse leaves an empty array, and at(0) then gives an undefined
    // value.
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

TEST(RegexCapturesTest, GivesFirstGroupOfEveryMatch) {
    EXPECT_EQ(regexCaptures("mac=\"([^\"]*)\"", "mac=\"a\" x mac=\"b\""), (QStringList{"a", "b"}));
    // The dot also has to match line breaks, or a value spread over two lines would be lost.
    EXPECT_EQ(regexCaptures("<td>(.*?)</td>", "<td>one\nline two</td>"),
              (QStringList{"one\nline two"}));
    EXPECT_EQ(regexCaptures("Name=(\\w+)", "name=x"), QStringList{});
    // A pattern that does not compile gives an empty list, the same as no match.
    EXPECT_EQ(regexCaptures("(unclosed", "unclosed"), QStringList{});
    // Each match adds one entry even if its group took no part or the pattern has no group, so the
    // list is as long as the number of matches.
    EXPECT_EQ(regexCaptures("a|(b)", "ab"), (QStringList{"", "b"}));
    EXPECT_EQ(regexCaptures("x", "xx"), (QStringList{"", ""}));
}

TEST(XmlValuesTest, ReadsElementsWithAnyPrefixAndDecodesEntities) {
    // The second element opens with prefix u and closes with prefix x: prefixes need not agree.
    // NewHostNames only begins with the wanted name and must not match.
    const QString soap =
        "<s:Body><u:GetResponse xmlns:u=\"urn:x\"><NewHostName>pc</NewHostName>"
        "<u:NewHostName xmlns:u=\"urn:y\" a=\"1\">tv\nbox</x:NewHostName>"
        "<NewHostName/><NewHostName></NewHostName><NewHostNames>no</NewHostNames>"
        "<NewHostName>a &amp;lt; b &lt;&gt;&quot;&apos;&amp; "
        "&#38;</NewHostName></u:GetResponse></s:Body>";
    // The self-closed element adds nothing, while the empty pair adds an empty string. Named
    // entities are decoded once and the numeric one is left alone.
    EXPECT_EQ(xmlValues("NewHostName", soap),
              (QStringList{"pc", "tv\nbox", "", "a &lt; b <>\"'& &#38;"}));
    // The dot in the tag stands for itself, so axb is not taken for a.b.
    EXPECT_EQ(xmlValues("a.b", "<a.b>1</a.b><axb>2</axb>"), (QStringList{"1"}));
    EXPECT_EQ(xmlValues("Missing", soap), QStringList{});
}

// The result a regular expression gives, computed the slow way, for comparison.
QStringList xmlValuesByExpression(const QString& tag, const QString& text) {
    const QString name = QRegularExpression::escape(tag);
    // After the name comes either the closing bracket or a blank with attributes, so <a/> is no
    // opening tag but <a /> is one: "<a />x</a>" gives x. The body ends at the first closing tag
    // of that name, whatever its prefix.
    const QRegularExpression element("<(?:[A-Za-z0-9_]+:)?" + name +
                                     "(?:\\s[^>]*)?>([\\s\\S]*?)</(?:[A-Za-z0-9_]+:)?" + name +
                                     ">");
    QStringList values;
    // Decoding &amp; alone is enough here, because it is the only entity among the random pieces.
    for (auto matches = element.globalMatch(text); matches.hasNext();)
        values.append(matches.next().captured(1).replace("&amp;", "&"));
    return values;
}

TEST(XmlValuesTest, AgreesWithTheRegularExpressionOnRandomMarkup) {
    // The pieces are fragments of tags, so joining them gives broken, nested and half-open markup
    // far more often than random letters would.
    const QStringList pieces = {"<",  "</", ">",     "a",  "ab",   ":",   " ",   "\n", "x",
                                "/>", "u:", "&amp;", "<a", "</a>", "<a ", "a:a", "_"};
    // A fixed seed gives the same texts in each run, so a failing round can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // Between 0 and 23 pieces, so the empty text is tried as well.
        const int length = int(random() % 24);
        for (int i = 0; i < length; ++i)
            text += pieces[int(random() % pieces.size())];
        // One tag is the beginning of the other, which catches a reader that compares only the
        // first letters of a name.
        for (const QString& tag : {QString("a"), QString("ab")})
            ASSERT_EQ(xmlValues(tag, text), xmlValuesByExpression(tag, text))
                << text.toStdString() << " / " << tag.toStdString();
    }
}

TEST(XmlValuesTest, ARunOfUnclosedTagsIsReadInLinearTime) {
    // Quadratic work would take minutes here; linear work takes milliseconds.
    const QString unclosed = QString("<NewHostName>").repeated(200000);
    // Here even the opening tags lack their closing bracket, so a search for it could run to the
    // end of the text from each one.
    const QString unterminated = QString("<NewHostName ").repeated(200000);
    EXPECT_TRUE(xmlValues("NewHostName", unclosed).isEmpty());
    EXPECT_TRUE(xmlValues("NewHostName", unterminated).isEmpty());
    // The single closing tag pairs with the first opening tag, and the rest of the text becomes
    // that one value.
    EXPECT_EQ(xmlValues("NewHostName", unclosed + "</NewHostName>").size(), 1);
}

TEST(JsonStringTest, ReadsLooselyTypedValues) {
    // Booleans become 1 and 0, and an empty string counts as no value. The last number is 2^53 +
    // 1, which a double cannot hold: read as one, it would end in 992.
    const QList<QPair<const char*, std::optional<QString>>> cases = {
        {"\"text\"", "text"},
        {"\"\"", std::nullopt},
        {"0", "0"},
        {"42", "42"},
        {"-7", "-7"},
        {"1.5", "1.5"},
        {"1e3", "1000"},
        {"true", "1"},
        {"false", "0"},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {"{\"a\":1}", std::nullopt},
        {"9007199254740993", "9007199254740993"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(jsonString(json(text)), expected) << text;
    EXPECT_EQ(jsonString(QJsonObject().value("missing")), std::nullopt);
}

TEST(JsonBoolTest, ReadsLooselyTypedFlags) {
    // Numbers lose their fraction before the test, so 0.5 becomes 0 and is false while -1.5
    // becomes -1 and is true. Strings are compared without regard to case, but a leading blank is
    // not trimmed.
    const QList<QPair<const char*, bool>> cases = {
        {"true", true},   {"false", false},     {"1", true},       {"2", true},
        {"0", false},     {"0.5", false},       {"-1.5", true},    {"\"1\"", true},
        {"\"ON\"", true}, {"\"Online\"", true}, {"\"yes\"", true}, {"\" true\"", false},
        {"\"0\"", false}, {"\"off\"", false},   {"null", false},   {"[true]", false},
        {"{}", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(jsonBool(json(text)), expected) << text;
    EXPECT_FALSE(jsonBool(QJsonObject().value("missing")));
}

TEST(JsonObjectsTest, ReadsArraysOfObjectsOnly) {
    EXPECT_EQ(jsonObjects(json(R"([{"a": 1}, {}, {"b": 2}])")),
              (QList<QJsonObject>{QJsonObject{{"a", 1}}, QJsonObject(), QJsonObject{{"b", 2}}}));
    // An empty array passes. This is what tells an empty list from a value that is no list, since
    // jsonObjects() returns nothing for both.
    EXPECT_TRUE(isArrayOfObjects(json("[]")));
    // One element of another type spoils the whole array; the objects beside it are not returned
    // either.
    for (const char* notObjects : {R"([{"a": 1}, 2])", R"(["x", {"a": 1}])", R"([{"a": 1}, null])",
                                   R"([[], {"a": 1}])", R"([[{"a": 1}]])", R"({"a": {}})",
                                   "\"[{}]\"", "null"}) {
        EXPECT_FALSE(isArrayOfObjects(json(notObjects))) << notObjects;
        EXPECT_TRUE(jsonObjects(json(notObjects)).isEmpty()) << notObjects;
    }
    EXPECT_FALSE(isArrayOfObjects(QJsonObject().value("missing")));
    EXPECT_TRUE(jsonObjects(QJsonObject().value("missing")).isEmpty());
}

TEST(CounterValueTest, ReadsCountersOfAnyForm) {
    constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
    // Values outside the range are clamped: anything below zero gives 0, and 2^64 or infinity
    // gives the largest value. The exact maximum, 2^64 - 1, has to come out unchanged although a
    // double would round it up. Fractions are cut off, while blanks and trailing text give no
    // value at all.
    const QList<QPair<const char*, std::optional<std::uint64_t>>> cases = {
        {"123", 123},
        {"+7", 7},
        {"-0", 0},
        {"-5", 0},
        {"12.9", 12},
        {"1e3", 1000},
        {"0x10", 16},
        {"18446744073709551615", largest},
        {"18446744073709551616", largest},
        {"1e30", largest},
        {"inf", largest},
        {"-inf", 0},
        {"nan", 0},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"+", std::nullopt},
        {"1,5", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(counterValue(QString::fromLatin1(text)), expected) << text;
}

TEST(UnsignedDecimalTest, ReadsDigitsWithAnOptionalPlusOnly) {
    // Stricter than counterValue(): 2^64 gives no value instead of the largest one, and signs
    // other than one plus, fractions and hex are refused.
    const QList<QPair<const char*, std::optional<std::uint64_t>>> cases = {
        {"0", 0},
        {"+42", 42},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", std::nullopt},
        {"-0", std::nullopt},
        {"++1", std::nullopt},
        {" 1", std::nullopt},
        {"1.0", std::nullopt},
        {"0x1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(unsignedDecimal(QString::fromLatin1(text)), expected) << text;
}

TEST(LeadingCharactersTest, NeverSplitsACharacterTheUserSees) {
    // Two code units that show as one letter. The limit of 4 below therefore keeps five units: a,
    // b, c and this pair.
    const QString accented = QStringLiteral("e\u0301");                  // e + combining acute
    // Five UTF-16 units that show as one picture; cutting at a count of units would split it.
    const QString emoji = QStringLiteral("\U0001F469\u200D\U0001F4BB");  // one ZWJ sequence
    EXPECT_EQ(leadingCharacters(QStringLiteral("abc") + accented + "d", 4),
              QStringLiteral("abc") + accented);
    EXPECT_EQ(leadingCharacters(emoji + emoji, 1), emoji);
    EXPECT_EQ(leadingCharacters(QStringLiteral("short"), 40), QStringLiteral("short"));
    EXPECT_EQ(leadingCharacters(QString(), 3), QString());
}

TEST(WithoutSecretsTest, LeavesOutTokensAndSecretParameters) {
    // Only values are removed. The parameter names and the rest of the path stay, so a log line
    // still tells which request was made. A stok value ends at the next slash or at the end of the
    // path, and each one in a path is emptied.
    const QList<QPair<QString, QString>> cases = {
        {"/cgi-bin/luci/;stok=abc/admin/status", "/cgi-bin/luci/;stok=/admin/status"},
        {"/cgi-bin/luci/;stok=abc", "/cgi-bin/luci/;stok="},
        {"/a;stok=1/b;stok=2/c", "/a;stok=/b;stok=/c"},
        {"/?_type=loginData&_tag=login_entry", "/?_type=loginData&_tag=login_entry"},
        {"/api?user=admin&Password=x&sessionToken=y&nonce=z",
         "/api?user=admin&Password=&sessionToken=&nonce="},
        {"/plain/path", "/plain/path"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(withoutSecrets(path), expected) << path.toStdString();
}

TEST(PathSegmentTest, ARouterValueStaysOneSegmentOrIsRefused) {
    // A percent sign is encoded again, so %2E%2E stays literal text and cannot turn into two dots.
    // One or two dots are refused because encoding leaves dots as they are and resolving the
    // address would drop or climb a level. An empty value would name the list itself. Three dots
    // are an ordinary name.
    const QList<QPair<QString, std::optional<QString>>> cases = {
        {"*1F", "*1F"},
        {"*1F/../*C", "*1F%2F..%2F*C"},
        {"a?b#c", "a%3Fb%23c"},
        {"x;stok=1&y=2", "x%3Bstok%3D1%26y%3D2"},
        {"50%", "50%25"},
        {"%2E%2E", "%252E%252E"},
        {"a b+c", "a%20b%2Bc"},
        {QStringLiteral("Küche"), "K%C3%BCche"},
        {"...", "..."},
        {"-._~", "-._~"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
    };
    const QUrl base(QStringLiteral("http://192.168.88.1/rest/ip/firewall/filter"));
    for (const auto& [value, expected] : cases) {
        const std::optional<QString> segment = pathSegment(value);
        EXPECT_EQ(segment, expected) << value.toStdString();
        // A refused value has no address to check.
        if (!segment)
            continue;
        // Resolved as the request's address is, it names one item right under the list.
        const QUrl target = base.resolved(QUrl(base.path() + u'/' + *segment, QUrl::StrictMode));
        const QStringList segments = target.path(QUrl::FullyEncoded).split(u'/');
        // The base path splits into five parts, counting the empty one before its first slash, and
        // the value adds the sixth. A slash that got through would make more, and a resolved pair
        // of dots fewer.
        ASSERT_EQ(segments.size(), 6) << value.toStdString();
        // Decoding has to give back the router's own text, so the encoding loses nothing.
        EXPECT_EQ(QUrl::fromPercentEncoding(segments.last().toUtf8()), value);
    }
    // Inside a segment or a query the same encoding applies without the refusals.
    EXPECT_EQ(encodedRouterValue(".."), "..");
    EXPECT_EQ(encodedRouterValue(""), "");
}

}  // namespace
}  // namespace velmora
