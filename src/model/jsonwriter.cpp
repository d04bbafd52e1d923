#include "model/jsonwriter.h"

#include "model/isodate.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// A surrogate without its partner has no UTF-8 form (it would become "?"), yet JSON's \u escape
// reads it back as it was, so names and keys holding one survive a save and load unchanged.
bool isLoneSurrogate(QStringView text, qsizetype i) {
    const QChar c = text[i];
    if (c.isHighSurrogate())
        return i + 1 == text.size() || !text[i + 1].isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text[i - 1].isHighSurrogate();
    return false;
}

bool needsEscape(QStringView text, qsizetype i) {
    const char16_t c = text[i].unicode();
    // U+FEFF written raw at the start of a string is dropped by the platform's JSON parser (and
    // by others that take it for a byte-order mark); escaped, every reader keeps it.
    return c == u'"' || c == u'\\' || c < 0x20 || c == 0xFEFF || isLoneSurrogate(text, i);
}

void appendEscaped(QByteArray& out, char16_t c) {
    switch (c) {
        case u'"': out += "\\\""; return;
        case u'\\': out += "\\\\"; return;
        case u'\n': out += "\\n"; return;
        case u'\r': out += "\\r"; return;
        case u'\t': out += "\\t"; return;
        case u'\b': out += "\\b"; return;
        case u'\f': out += "\\f"; return;
        default: break;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(c >> shift) & 0xf];
}

}  // namespace

void JsonWriter::separate() {
    if (m_needsComma)
        m_out += ',';
    m_needsComma = true;
}

void JsonWriter::beginObject() {
    separate();
    m_out += '{';
    m_needsComma = false;
}

void JsonWriter::endObject() {
    m_out += '}';
    m_needsComma = true;
}

void JsonWriter::beginArray() {
    separate();
    m_out += '[';
    m_needsComma = false;
}

void JsonWriter::endArray() {
    m_out += ']';
    m_needsComma = true;
}

void JsonWriter::key(QStringView name) {
    value(name);
    m_out += ':';
    m_needsComma = false;
}

void JsonWriter::value(QStringView text) {
    separate();
    // Most texts are plain ASCII: copied as they are, in one piece.
    const bool plain = std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x80 && c != u'"' && c != u'\\';
    });
    if (plain) {
        const qsizetype at = m_out.size();
        m_out.resize(at + text.size() + 2);
        char* out = m_out.data() + at;
        *out++ = '"';
        for (QChar c : text)
            *out++ = static_cast<char>(c.unicode());
        *out = '"';
        return;
    }
    m_out += '"';
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!needsEscape(text, i))
            continue;
        m_out += text.sliced(plainFrom, i - plainFrom).toUtf8();
        appendEscaped(m_out, text[i].unicode());
        plainFrom = i + 1;
    }
    m_out += text.sliced(plainFrom).toUtf8();
    m_out += '"';
}

void JsonWriter::value(const QDateTime& time) {
    separate();
    char text[20];
    formatISO8601(time, text);
    m_out += '"';
    m_out.append(text, sizeof text);
    m_out += '"';
}

void JsonWriter::value(bool flag) {
    separate();
    m_out += flag ? "true" : "false";
}

void JsonWriter::value(std::int64_t number) {
    separate();
    m_out += QByteArray::number(static_cast<qlonglong>(number));
}

void JsonWriter::value(std::uint64_t number) {
    separate();
    m_out += QByteArray::number(static_cast<qulonglong>(number));
}

bool JsonWriter::value(double number) {
    if (!std::isfinite(number))
        return false;
    separate();
    m_out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
    return true;
}

}  // namespace velmora
