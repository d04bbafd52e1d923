/*
 * Reads JSON by moving one position forward over the bytes: a typed read skips white space, takes
 * a token with stringToken() or numberToken() and converts it. The first failure fills the error
 * text, and typed reads then return empty values, so control reaches the caller's ok() check
 * without exceptions. Syntax failures are final; others, such as a wrong type, can be set aside by
 * an object walk, which rewinds to the value and skips it. Keys and raw tokens are views into the
 * caller's bytes, which must outlive the reader and its keys.
 */
#include "model/jsonreader.h"

#include "model/isodate.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace velmora {

namespace {

// The 1024th level is accepted and the 1025th refused, in beginContainer() and skip() alike. As
// skip() calls itself once per level, this also bounds its use of the stack.
constexpr int nestingLimit = 1024;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the valid UTF-8 sequence starting at `at` (beyond ASCII), or 0 when it is not one:
// overlong forms, encoded surrogates and code points beyond U+10FFFF are refused, as the
// platform's parser refuses them.
int utf8SequenceLength(QByteArrayView text, qsizetype at) {
    // Where char is signed, bytes above 0x7F would be negative and miss the range tests below
    // without this cast.
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    int length = 0;
    char32_t point = 0;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and 0x80 to 0xBF only continue a
    // sequence, so the range starts at 0xC2.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        point = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        point = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        point = first & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        point = (point << 6) | (next & 0x3F);
    }
    // Two-byte forms need no check, as C2 80 is already 0x80. E0 80 80 gives 0 (overlong), ED A0
    // 80 gives 0xD800 (a surrogate) and F4 90 80 80 gives 0x110000 (too large).
    if ((length == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
        (length == 4 && (point < 0x10000 || point > 0x10FFFF)))
        return 0;
    return length;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr char byteOrderMark[] = "\xEF\xBB\xBF";

// QString::fromUtf8() takes a byte-order mark at the start of its input for a signature and drops
// it; inside a stored text U+FEFF is a character like any other.
void appendUtf8(QString& text, QByteArrayView bytes) {
    // A loop, because the bytes left after one mark may start with another, which fromUtf8() would
    // drop in turn.
    while (bytes.startsWith(byteOrderMark)) {
        text += QChar(0xFEFF);
        bytes = bytes.sliced(3);
    }
    text += QString::fromUtf8(bytes);
}

bool startsNumber(char c) {
    // The platform's parser reads ".5" and "-.5" alike.
    return c == '-' || c == '.' || isDigit(c);
}

}  // namespace

// `raw` must have passed stringToken(), which has checked its escapes and UTF-8, and `escaped`
// must be the flag it gave: with false, a backslash would stay in the text undecoded.
QString decodeJsonString(QByteArrayView raw, bool escaped) {
    if (!escaped && !raw.startsWith(byteOrderMark))
        return QString::fromUtf8(raw);
    QString text;
    // UTF-16 never needs more units than the raw text has bytes (an escape shrinks, four bytes of
    // UTF-8 become two units), so one allocation is enough.
    text.reserve(raw.size());
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\')
            continue;
        // Plain runs are converted in one piece. They end at a backslash, which is never part of a
        // longer UTF-8 sequence, so no character is split.
        appendUtf8(text, raw.sliced(plainFrom, i - plainFrom));
        // Stays inside `raw`: stringToken() takes a backslash together with the byte after it, so
        // a token can't end between them.
        const char c = raw[++i];
        switch (c) {
            case 'b': text += u'\b'; break;
            case 'f': text += u'\f'; break;
            case 'n': text += u'\n'; break;
            case 'r': text += u'\r'; break;
            case 't': text += u'\t'; break;
            case 'u': {
                // Checked by the token reader: four hexadecimal digits follow. A surrogate
                // stays as it is written, paired or not.
                char16_t unit = 0;
                for (int k = 1; k <= 4; ++k)
                    unit = char16_t(unit << 4 | hexValue(raw[i + k]));
                text += QChar(unit);
                // Stops on the last digit; the loop's own step moves past it, and the next plain
                // run starts there too.
                i += 4;
                break;
            }
            default:
                // '"', '\\', '/' and, as the platform's parser takes them, any other character.
                text += QLatin1Char(c);
                break;
        }
        plainFrom = i + 1;
    }
    appendUtf8(text, raw.sliced(plainFrom));
    return text;
}

bool JsonReader::Key::operator==(QLatin1StringView name) const {
    if (!m_escaped)
        return m_raw == QByteArrayView(name.data(), name.size());
    return toString() == name;
}

QString JsonReader::Key::toString() const {
    return decodeJsonString(m_raw, m_escaped);
}

JsonReader::JsonReader(QByteArrayView json) : m_json(json) {
    if (m_json.startsWith(byteOrderMark))
        m_pos = 3;
}

// Without escapes, equal bytes and equal names are the same thing, since overlong UTF-8 was
// refused when the keys were read.
bool JsonReader::Key::operator==(const Key& other) const {
    if (!m_escaped && !other.m_escaped)
        return m_raw == other.m_raw;
    return toString() == other.toString();
}

// A later problem is often a result of the first, so the first is kept. Clearing the syntax flag
// is what lets setAside() take this failure.
void JsonReader::fail(const QString& what, const QString& problem) {
    if (!ok())
        return;
    m_error = what + QStringLiteral(": ") + problem;
    m_syntaxError = false;
}

// The byte named is the current position, counted from the start of the input with any byte-order
// mark included, so callers report before moving on.
void JsonReader::failSyntax(const char* problem) {
    if (!ok())
        return;
    m_error = QStringLiteral("byte %1: %2").arg(m_pos).arg(QLatin1StringView(problem));
    m_syntaxError = true;
}

// With {"a":"x","a":1} and an integer wanted, the failure at "x" is put by, "x" is skipped, and
// the second "a" removes it through replaces(). After a syntax failure there is no telling where
// the value ends, so the read stops.
bool JsonReader::setAside(const Key& key, qsizetype valueAt, int depth,
                          std::vector<SetAside>& failures) {
    if (m_syntaxError)
        return false;
    // Emptying the error makes ok() true again; otherwise skip() would return at once.
    failures.push_back({key, std::exchange(m_error, {})});
    // Back to the start of the value, wherever inside it the failure stopped the read.
    m_pos = valueAt;
    // A failure inside nested containers leaves their levels counted, which would bring the
    // nesting limit closer for the rest of the document.
    m_depth = depth;
    skip();
    return ok();
}

void JsonReader::replaces(const Key& key, std::vector<SetAside>& failures) {
    std::erase_if(failures, [&](const SetAside& failure) { return failure.key == key; });
}

// The earliest failure still waiting becomes the object's own. It is again not one of syntax, so
// an enclosing object can set it aside in turn.
bool JsonReader::endObject(std::vector<SetAside>& failures) {
    if (!ok())
        return false;
    if (failures.empty())
        return true;
    m_error = std::move(failures.front().error);
    m_syntaxError = false;
    return false;
}

void JsonReader::wrongType(QLatin1StringView what, const char* expected) {
    fail(what, QStringLiteral("expected ") + QLatin1StringView(expected));
}

// '\0' means the end or a NUL byte in the text; callers that must tell them apart compare the
// position with the size. White space is consumed, so afterwards the position is at the returned
// character.
char JsonReader::peek() {
    while (m_pos < m_json.size() && isSpace(m_json[m_pos]))
        ++m_pos;
    return m_pos < m_json.size() ? m_json[m_pos] : '\0';
}

bool JsonReader::atEnd() {
    if (!ok())
        return false;
    if (peek() != '\0' || m_pos < m_json.size()) {
        failSyntax("garbage at the end of the document");
        return false;
    }
    return true;
}

bool JsonReader::beginContainer(char open, QLatin1StringView what) {
    if (!ok())
        return false;
    const char c = peek();
    if (c != open) {
        if (c == '\0' && m_pos >= m_json.size())
            failSyntax("unexpected end of the document");
        else
            wrongType(what, open == '{' ? "an object" : "an array");
        // The value's own syntax still counts: a wrong type is reported over it.
        return false;
    }
    if (++m_depth > nestingLimit) {
        failSyntax("too deeply nested document");
        return false;
    }
    ++m_pos;
    return true;
}

// Tested just once, right after the opening bracket. After a comma a member or element must
// follow, so "[1,]" fails at the bracket.
bool JsonReader::closes(char close) {
    if (peek() != close)
        return false;
    ++m_pos;
    --m_depth;
    return true;
}

// False means the end or a failure, so the loops that use it check ok() afterwards.
bool JsonReader::next(char close) {
    if (!ok())
        return false;
    const char c = peek();
    if (c == ',') {
        ++m_pos;
        return true;
    }
    if (c == close) {
        ++m_pos;
        --m_depth;
        return false;
    }
    failSyntax(close == '}' ? "unterminated object" : "unterminated array");
    return false;
}

// False without a recorded failure means that no string comes next, which the caller reports;
// other failures are recorded here.
bool JsonReader::stringToken(QByteArrayView& raw, bool& escaped) {
    if (peek() != '"')
        return false;
    const qsizetype start = ++m_pos;
    escaped = false;
    while (m_pos < m_json.size()) {
        const auto c = static_cast<unsigned char>(m_json[m_pos]);
        if (c == '"') {
            raw = m_json.sliced(start, m_pos - start);
            ++m_pos;
            return true;
        }
        if (c == '\\') {
            escaped = true;
            if (m_pos + 1 >= m_json.size())
                break;
            if (m_json[m_pos + 1] == 'u') {
                for (int k = 2; k <= 5; ++k) {
                    if (m_pos + k >= m_json.size() || hexValue(m_json[m_pos + k]) < 0) {
                        failSyntax("illegal escape sequence");
                        return false;
                    }
                }
                m_pos += 6;
            } else {
                // Steps over the escaped character too, so the quote in \" doesn't end the string.
                m_pos += 2;
            }
            continue;
        }
        if (c < 0x80) {
            ++m_pos;
            continue;
        }
        // Checked here because fromUtf8() would later put replacement characters in place of bad
        // bytes without reporting them.
        const int length = utf8SequenceLength(m_json, m_pos);
        if (length == 0) {
            failSyntax("invalid UTF8 string");
            return false;
        }
        m_pos += length;
    }
    failSyntax("unterminated string");
    return false;
}

bool JsonReader::readKey(Key& key) {
    if (!stringToken(key.m_raw, key.m_escaped)) {
        // Changes nothing when stringToken() has already recorded a failure, so a bad escape
        // inside a name is reported as that.
        failSyntax("missing name of an object member");
        return false;
    }
    if (peek() != ':') {
        failSyntax("missing name separator");
        return false;
    }
    ++m_pos;
    return true;
}

// Finds the token's extent first, then converts exactly those bytes. Integers are tried as 64-bit
// values before double, which can't hold every whole number above 2^53.
std::optional<JsonReader::Number> JsonReader::numberToken() {
    if (!startsNumber(peek()))
        return std::nullopt;
    const qsizetype start = m_pos;
    if (m_json[m_pos] == '-')
        ++m_pos;
    // A leading zero stands alone: "01" is read as 0, and the 1 left over is refused by whatever
    // reads next.
    if (m_pos < m_json.size() && m_json[m_pos] == '0') {
        ++m_pos;
    } else {
        while (m_pos < m_json.size() && isDigit(m_json[m_pos]))
            ++m_pos;
    }
    const qsizetype integerEnd = m_pos;
    bool isInteger = true;
    if (m_pos < m_json.size() && m_json[m_pos] == '.') {
        ++m_pos;
        while (m_pos < m_json.size() && isDigit(m_json[m_pos])) {
            // Cleared by a digit, not by the point, so "5." is still converted as the integer 5.
            isInteger = false;
            ++m_pos;
        }
    }
    if (m_pos < m_json.size() && (m_json[m_pos] == 'e' || m_json[m_pos] == 'E')) {
        isInteger = false;
        ++m_pos;
        if (m_pos < m_json.size() && (m_json[m_pos] == '-' || m_json[m_pos] == '+'))
            ++m_pos;
        while (m_pos < m_json.size() && isDigit(m_json[m_pos]))
            ++m_pos;
    }
    const char* first = m_json.data() + start;
    Number number;
    if (isInteger) {
        const char* last = m_json.data() + integerEnd;
        // 9223372036854775808 is one too large for this, so it falls through and is read as a
        // double with isInteger left false.
        const auto [end, error] = std::from_chars(first, last, number.integer);
        if (error == std::errc() && end == last) {
            number.isInteger = true;
            number.value = static_cast<double>(number.integer);
            return number;
        }
    }
    const char* last = m_json.data() + m_pos;
    const auto [end, error] = std::from_chars(first, last, number.value);
    // The bytes must be used up, except for a final point after a whole number. "1e" is refused,
    // as its "e" is left over.
    if (error != std::errc() || !std::isfinite(number.value) ||
        (end != last && !(isInteger && *end == '.' && end + 1 == last))) {
        failSyntax("illegal number");
        return std::nullopt;
    }
    return number;
}

// False also covers a failure such as "nul"; the optional reads need no check of their own, as the
// read that follows returns empty then.
bool JsonReader::skipNull() {
    if (!ok() || peek() != 'n')
        return false;
    if (!m_json.sliced(m_pos).startsWith("null")) {
        failSyntax("illegal value");
        return false;
    }
    m_pos += 4;
    return true;
}

// Checks syntax with the same token readers as the typed reads, so a dropped value is still
// validated.
void JsonReader::skip() {
    if (!ok())
        return;
    const char c = peek();
    if (c == '{' || c == '[') {
        if (m_depth + 1 > nestingLimit) {
            failSyntax("too deeply nested document");
            return;
        }
        const char close = c == '{' ? '}' : ']';
        ++m_pos;
        ++m_depth;
        if (closes(close))
            return;
        do {
            if (close == '}') {
                Key key;
                if (!readKey(key))
                    return;
            }
            skip();
            if (!ok())
                return;
        } while (next(close));
        return;
    }
    if (c == '"') {
        QByteArrayView raw;
        bool escaped = false;
        // The result can be ignored: a failure is in the error text, where callers look through
        // ok().
        stringToken(raw, escaped);
        return;
    }
    if (startsNumber(c)) {
        numberToken();
        return;
    }
    for (const char* word : {"true", "false", "null"}) {
        if (m_json.sliced(m_pos).startsWith(word)) {
            m_pos += qsizetype(qstrlen(word));
            return;
        }
    }
    failSyntax(m_pos >= m_json.size() ? "unexpected end of the document" : "illegal value");
}

bool JsonReader::skipDocument() {
    const char c = peek();
    if (c != '{' && c != '[') {
        failSyntax(m_pos >= m_json.size() ? "unexpected end of the document" : "illegal value");
        return false;
    }
    skip();
    return atEnd();
}

bool JsonReader::stringValue(QLatin1StringView what, QByteArrayView& raw, bool& escaped) {
    if (!ok())
        return false;
    if (peek() != '"') {
        // Skipping comes before the type complaint: if the value is malformed, its syntax error is
        // recorded first and kept, and setAside() then won't treat it as a mere wrong type.
        skip();
        wrongType(what, "a string");
        return false;
    }
    return stringToken(raw, escaped);
}

std::optional<JsonReader::Number> JsonReader::numberValue(QLatin1StringView what,
                                                          const char* expected) {
    if (!ok())
        return std::nullopt;
    if (!startsNumber(peek())) {
        skip();
        wrongType(what, expected);
        return std::nullopt;
    }
    return numberToken();
}

QString JsonReader::string(QLatin1StringView what) {
    QByteArrayView raw;
    bool escaped = false;
    if (!stringValue(what, raw, escaped))
        return {};
    return decodeJsonString(raw, escaped);
}

bool JsonReader::boolean(QLatin1StringView what) {
    if (!ok())
        return false;
    // Called for its effect of moving past white space, so that the slice starts at the value.
    peek();
    const QByteArrayView rest = m_json.sliced(m_pos);
    if (rest.startsWith("true")) {
        m_pos += 4;
        return true;
    }
    if (rest.startsWith("false")) {
        m_pos += 5;
        return false;
    }
    skip();
    wrongType(what, "true or false");
    return false;
}

std::int64_t JsonReader::integer(QLatin1StringView what) {
    const std::optional<Number> number = numberValue(what, "an integer");
    if (!number)
        return 0;
    if (number->isInteger)
        return number->integer;
    // A whole number written as a fraction or with an exponent, within 64 bits.
    const double value = number->value;
    // 1.5e3 passes as 1500, 1.5 doesn't. The upper bound is 2^63, which is itself excluded: it
    // doesn't fit, and converting it would be undefined.
    if (value != std::trunc(value) || value < -9223372036854775808.0 ||
        value >= 9223372036854775808.0) {
        wrongType(what, "an integer");
        return 0;
    }
    return static_cast<std::int64_t>(value);
}

std::uint64_t JsonReader::unsignedInteger(QLatin1StringView what) {
    const std::optional<Number> number = numberValue(what, "a non-negative integer");
    if (!number)
        return 0;
    // A negative integer goes on to the range check below, which refuses it.
    if (number->isInteger && number->integer >= 0)
        return static_cast<std::uint64_t>(number->integer);
    const double value = number->value;
    if (value != std::trunc(value) || value < 0 || value > 18446744073709551615.0) {
        wrongType(what, "a non-negative integer");
        return 0;
    }
    // The literal rounds to 2^64 as a double, and so does 18446744073709551615 when read. That
    // passes the check above but would overflow the cast, so the maximum is returned, which here
    // is the number written.
    return value >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                           : static_cast<std::uint64_t>(value);
}

double JsonReader::number(QLatin1StringView what) {
    const std::optional<Number> number = numberValue(what, "a number");
    return number ? number->value : 0;
}

QDateTime JsonReader::date(QLatin1StringView what) {
    QByteArrayView raw;
    bool escaped = false;
    if (!stringValue(what, raw, escaped))
        return {};
    // Without escapes the bytes are parsed in place; UTF-8 beyond ASCII then shows up as Latin-1
    // characters that no date contains, and is refused.
    const std::optional<QDateTime> date =
        escaped ? parseISO8601(decodeJsonString(raw, escaped))
                : parseISO8601(QLatin1StringView(raw.data(), raw.size()));
    if (!date) {
        fail(what, QStringLiteral("not an ISO 8601 date"));
        return {};
    }
    return *date;
}

// After a failure this holds an empty text rather than nothing, so ok(), not the optional, tells
// whether the read worked. The other optional reads behave alike.
std::optional<QString> JsonReader::optionalString(QLatin1StringView what) {
    if (skipNull())
        return std::nullopt;
    return string(what);
}

std::optional<QDateTime> JsonReader::optionalDate(QLatin1StringView what) {
    if (skipNull())
        return std::nullopt;
    return date(what);
}

std::optional<double> JsonReader::optionalNumber(QLatin1StringView what) {
    if (skipNull())
        return std::nullopt;
    return number(what);
}

std::optional<std::uint64_t> JsonReader::optionalUnsigned(QLatin1StringView what) {
    if (skipNull())
        return std::nullopt;
    return unsignedInteger(what);
}

}  // namespace velmora
