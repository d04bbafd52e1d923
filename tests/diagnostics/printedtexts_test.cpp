/*
 * Checks how quotedText() escapes a string as a quoted literal and how quotedList() joins such
 * literals in brackets.
 */
#include "diagnostics/printedtexts.h"

#include "support/qtprinters.h"
#include "support/runtimetext.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

TEST(QuotedText, EscapesAsAStringLiteral) {
    const struct {
        QString text;
        const char* quoted;
    } cases[] = {
        {jsonText("CV test 02:00:00:00:00:01 Route id=IGD.FWMAC1"), R"("CV test 02:00:00:00:00:01 Route id=IGD.FWMAC1")"},
        {jsonText("say \"hi\" \\ there"), R"("say \"hi\" \\ there")"},
        {jsonText("a\tb\nc\rd"), R"("a\tb\nc\rd")"},
        {QString(QChar(0)) + jsonText("\x1b[2J\x7f"), R"("\0\u{1b}[2J\u{7f}")"},
        {jsonText("\xc3\x9c" "ber it's"), "\"\xc3\x9c" "ber it's\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quoted);
        EXPECT_EQ(quotedText(c.text), QString::fromUtf8(c.quoted));
    }
    EXPECT_EQ(quotedList({}), QStringLiteral("[]"));
    EXPECT_EQ(quotedList({jsonText("a"), jsonText("b\"")}), QStringLiteral(R"(["a", "b\""])"));
}

}  // namespace
}  // namespace velmora::test
