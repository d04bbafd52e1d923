#include "diagnostics/consoleoutput.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Items from routers and the network reach the terminal with their control characters escaped:
// no item moves the cursor, rings, retitles the terminal or starts a line of its own.
TEST(PrintedLine, EscapesControlCharactersOfEveryItem) {
    const QString esc(QChar(0x1b));
    const struct {
        const char* name;
        QStringList items;
        QByteArray escaped;
        // With the line feeds kept, as "--router-check" prints a reply.
        QByteArray kept;
    } cases[] = {
        {"plain items joined by one blank", {QStringLiteral("block:"), QStringLiteral("OK"), QString()},
         "block: OK \n", "block: OK \n"},
        {"a name that clears the screen", {QStringLiteral("FAIL"), esc + QStringLiteral("[2J") + esc + QStringLiteral("[H tv")},
         "FAIL \\u001b[2J\\u001b[H tv\n", "FAIL \\u001b[2J\\u001b[H tv\n"},
        {"a name that retitles the terminal and rings",
         {esc + QStringLiteral("]0;owned") + QChar(0x07)}, "\\u001b]0;owned\\u0007\n",
         "\\u001b]0;owned\\u0007\n"},
        {"an error text that forges a line",
         {QStringLiteral("unblock:"), QStringLiteral("FAILED"), QStringLiteral("x\r\nunblock: OK")},
         "unblock: FAILED x\\r\\nunblock: OK\n", "unblock: FAILED x\\r\nunblock: OK\n"},
        {"C1 controls and Unicode line separators",
         {QString(QChar(0x9b)) + QStringLiteral("31m") + QChar(0x2028) + QStringLiteral("x") + QChar(0x85)},
         "\\u009b31m\\u2028x\\u0085\n", "\\u009b31m\\u2028x\\u0085\n"},
        {"tab, backspace, delete and NUL", {QStringLiteral("a\tb\bc") + QChar(0x7f) + QChar(0)},
         "a\\tb\\u0008c\\u007f\\u0000\n", "a\\tb\\u0008c\\u007f\\u0000\n"},
        {"text outside ASCII stays as it is", {QStringLiteral("Wohnzimmer-Fernseher \u00e9\u00e8 \U0001F4FA")},
         "Wohnzimmer-Fernseher \xc3\xa9\xc3\xa8 \xf0\x9f\x93\xba\n",
         "Wohnzimmer-Fernseher \xc3\xa9\xc3\xa8 \xf0\x9f\x93\xba\n"},
        {"a reply's line breaks", {QStringLiteral("login_entry:"), QStringLiteral("{\n\"a\":1\n}")},
         "login_entry: {\\n\"a\":1\\n}\n", "login_entry: {\n\"a\":1\n}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printedLine(c.items), c.escaped);
        EXPECT_EQ(printedLine(c.items, LineBreaks::kept), c.kept);
        // One line, whatever the items held.
        EXPECT_EQ(printedLine(c.items).count('\n'), 1);
    }
}

}  // namespace
}  // namespace velmora::test
