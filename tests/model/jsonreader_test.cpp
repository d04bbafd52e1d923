/*
 * Holds JsonReader to the same verdicts as Qt's own JSON parser on a table of small documents.
 * Each row states whether the document is to be taken, and both parsers are checked against that
 * statement rather than against each other. A change in either one therefore shows up under its
 * own expectation.
 */
#include "model/jsonreader.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The parsed document is dropped, since the error code alone carries the verdict.
bool platformTakes(const QByteArray& json) {
    QJsonParseError error;
    QJsonDocument::fromJson(json, &error);
    return error.error == QJsonParseError::NoError;
}

// Builds arrays inside one another: nested(2) is [[]].
QByteArray nested(int levels) {
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}

TEST(JsonReaderTest, TakesTheDocumentsThePlatformTakesAndNoOthers) {
    struct Case {
        QByteArray json;
        bool taken;
    };
    // The number rows sit on the limits of a double: 4e-324 still rounds to the smallest positive
    // value, while 2e-324 would round to zero and is refused, as is 1e400, which overflows. The
    // zero-byte row passes its length of 8 explicitly, because the terminator would otherwise end
    // the text after 7 bytes. The last rows add one array around nested, so 1024 levels pass and
    // 1025 fail.
    const Case cases[] = {
        {R"({})", true},
        {R"([1,"a",true,false,null,{},[]])", true},
        {" \t\r\n{\"a\" : 1 , \"b\" : [ 1 , 2 ] }\n", true},
        {R"(1)", false},
        {R"("a")", false},
        // Numbers.
        {R"({"a":.5})", true},
        {R"({"a":-.5})", true},
        {R"({"a":5.})", true},
        {R"({"a":-5.})", true},
        {R"({"a":.5e3})", true},
        {R"({"a":5.E+3})", true},
        {R"({"a":-0})", true},
        {R"({"a":1e05})", true},
        {R"({"a":4e-324})", true},
        {R"({"a":1.7976931348623157e308})", true},
        {R"({"a":123456789012345678901234567890})", true},
        {R"({"a":.})", false},
        {R"({"a":-.})", false},
        {R"({"a":-})", false},
        {R"({"a":.e1})", false},
        {R"({"a":+1})", false},
        {R"({"a":01})", false},
        {R"({"a":1e})", false},
        {R"({"a":1e+})", false},
        {R"({"a":1.5.5})", false},
        {R"({"a":1..5})", false},
        {R"({"a":2e-324})", false},
        {R"({"a":1e400})", false},
        {R"({"a":-1e400})", false},
        // Byte-order marks: one before the document, nowhere else outside a string.
        {"\xEF\xBB\xBF{}", true},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{}", false},
        {" \xEF\xBB\xBF{}", false},
        {"{\xEF\xBB\xBF}", false},
        {"{}\xEF\xBB\xBF", false},
        {"{\"\xEF\xBB\xBF\":\"\xEF\xBB\xBFx\\t\xEF\xBB\xBF\"}", true},
        // Members of the same name, whatever they hold.
        {R"({"a":1,"a":"x","a":{"b":[]}})", true},
        // Strings.
        {R"({"a":"\"\\\/\b\f\n\r\t\u00e9\ud800\x"})", true},
        {"{\"a\":\"raw \x01 and \t\"}", true},
        {R"({"a":"\u12G4"})", false},
        {R"({"a":"\u00"})", false},
        {"{\"a\":\"\xC0\xAF\"}", false},
        {"{\"a\":\"\xED\xA0\x80\"}", false},
        {"{\"a\":\"\xF4\x90\x80\x80\"}", false},
        {"{\"a\":\"\\\xC3\xA9\"}", false},
        {R"({"a":"cut)", false},
        // Words and structure.
        {R"({"a":tru})", false},
        {R"({"a":truex})", false},
        {R"({"a":nul})", false},
        {R"({"a":1,})", false},
        {R"([1,])", false},
        {R"({,})", false},
        {R"({"a" 1})", false},
        {R"({"a":1}})", false},
        {R"({"a":1} x)", false},
        {QByteArray("{\"a\":1}\0", 8), false},
        {"{\"a\":1}\f", false},
        {"[" + nested(1023) + "]", true},
        {"[" + nested(1024) + "]", false},
    };
    for (const Case& c : cases) {
        // Cut to 80 bytes so that a failure in a deeply nested row stays readable.
        SCOPED_TRACE(c.json.left(80).toStdString());
        EXPECT_EQ(JsonReader(c.json).skipDocument(), c.taken);
        EXPECT_EQ(platformTakes(c.json), c.taken);
    }
}

}  // namespace
}  // namespace velmora
