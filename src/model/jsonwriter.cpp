#include "model/jsonwriter.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace velmora {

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
    m_out += '"';
    const QByteArray utf8 = text.toUtf8();
    const bool plain = std::none_of(utf8.cbegin(), utf8.cend(), [](char c) {
        return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
    if (plain) {
        m_out += utf8;
        m_out += '"';
        return;
    }
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': m_out += "\\\""; break;
            case '\\': m_out += "\\\\"; break;
            case '\n': m_out += "\\n"; break;
            case '\r': m_out += "\\r"; break;
            case '\t': m_out += "\\t"; break;
            case '\b': m_out += "\\b"; break;
            case '\f': m_out += "\\f"; break;
            default:
                if (byte < 0x20) {
                    static constexpr char hex[] = "0123456789abcdef";
                    m_out += "\\u00";
                    m_out += hex[byte >> 4];
                    m_out += hex[byte & 0xf];
                } else {
                    m_out += c;
                }
        }
    }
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
