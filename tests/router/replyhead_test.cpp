/*
 * Drives readHeadLine over whole reply heads and compares what mergeReplyFields makes of the
 * collected fields. The readHead helper cuts the text into lines and stops at the first refusal.
 * Fields pile up in one ReplyHeadFields, so a second readHead call on the same object carries on
 * from the first.
 */
#include "router/replyhead.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Reads a head given as one text, line by line as libcurl hands it over; false once refused.
bool readHead(ReplyHeadFields& fields, const QByteArray& head, int maximumFields) {
    // Each line keeps its line feed, and a last piece without one is still passed on. For "A:
    // 1\nB" the slices are "A: 1\n" and then "B".
    for (qsizetype start = 0; start < head.size();) {
        const qsizetype end = head.indexOf('\n', start);
        const qsizetype next = end < 0 ? head.size() : end + 1;
        if (!readHeadLine(fields, QByteArrayView(head).sliced(start, next - start), maximumFields))
            return false;
        start = next;
    }
    return true;
}

// Repeated fields join with a comma, but cookies with a line feed, since a comma can occur inside
// a cookie.
TEST(ReplyHeadTest, LinesBecomeFieldsAsDriversGetThem) {
    const struct {
        const char* name;
        QByteArray head;
        QMap<QString, QString> merged;
    } cases[] = {
        {"repeats in any case join, first spelling kept",
         "HTTP/1.1 200 OK\r\nX-Twice: a\r\nx-TWICE:  b \r\nSet-Cookie: a=1\r\nset-cookie: b=2\r\n\r\n",
         {{"X-Twice", "a, b"}, {"Set-Cookie", "a=1\nb=2"}}},
        {"folded lines continue the last value",
         "HTTP/1.1 200 OK\r\nX-Folded: one\r\n two\r\n\tthree\r\n\r\n",
         {{"X-Folded", "one two three"}}},
        {"an interim reply's fields are dropped",
         "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 200 OK\r\nServer: r\r\n\r\n",
         {{"Server", "r"}}},
        {"lines without a name are passed over",
         "HTTP/1.1 200 OK\r\n folded before any field\r\nno colon\r\n: no name\r\nEmpty:\r\n\r\n",
         {{"Empty", ""}}},
        {"bare line feeds", "HTTP/1.0 302 Found\nLocation: /a\n\n", {{"Location", "/a"}}},
    };
    for (const auto& c : cases) {
        ReplyHeadFields fields;
        EXPECT_TRUE(readHead(fields, c.head, 8)) << c.name;
        EXPECT_EQ(mergeReplyFields(fields), c.merged) << c.name;
    }
}

// Six fields pass a limit of 3 because the second status line drops the interim three. The folded
// line extends C to "3 folded" without adding an entry, and D would be the fourth, so it is
// refused and the list stays at 3.
TEST(ReplyHeadTest, AFieldBeyondTheBoundIsRefusedAndInterimFieldsDoNotCount) {
    const QByteArray interim = "HTTP/1.1 100 Continue\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n";
    const QByteArray three = "HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\nC: 3\r\n";
    ReplyHeadFields fields;
    EXPECT_TRUE(readHead(fields, interim + three + " folded\r\n\r\n", 3));
    EXPECT_EQ(fields.size(), 3);
    EXPECT_EQ(fields.last().second, "3 folded");
    EXPECT_FALSE(readHead(fields, "D: 4\r\n", 3));
    EXPECT_EQ(fields.size(), 3);
}

}  // namespace
}  // namespace velmora
