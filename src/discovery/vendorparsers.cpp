#include "discovery/vendorparsers.h"

#include "discovery/hexdigits.h"
#include "model/addresses.h"

#include <array>

namespace velmora {

namespace {

struct HexNumber {
    quint64 value = 0;
    int digits = 0;
};

// All of `text` as one unsigned hexadecimal number, skipping the characters in `ignored`; none
// when anything else is found, nothing is left, or it has more than `maxDigits` digits.
std::optional<HexNumber> readHex(QStringView text, QStringView ignored, int maxDigits) {
    HexNumber number;
    for (const QChar c : text) {
        if (ignored.contains(c))
            continue;
        const int digit = hexDigitValue(c);
        if (digit < 0 || ++number.digits > maxDigits)
            return std::nullopt;
        number.value = (number.value << 4) | static_cast<quint64>(digit);
    }
    if (number.digits == 0)
        return std::nullopt;
    return number;
}

std::optional<int> readDecimal(QStringView text) {
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

bool isAcceptedLength(int length) {
    return length == 24 || length == 28 || length == 36;
}

// The first `N` pieces of `text` split at `separator`, and how many pieces there were in all.
template <qsizetype N>
struct Pieces {
    std::array<QStringView, N> first;
    qsizetype count = 0;
};

template <qsizetype N>
Pieces<N> splitSkippingEmpty(QStringView text, QChar separator) {
    Pieces<N> pieces;
    for (const QStringView piece : text.tokenize(separator, Qt::SkipEmptyParts)) {
        if (pieces.count < N)
            pieces.first[pieces.count] = piece;
        ++pieces.count;
    }
    return pieces;
}

// The quoted CSV field that begins at `text`'s opening quote, without its quotes and with each
// doubled quote read as one. An unterminated field runs to the end of the line.
QString unquotedField(QStringView text) {
    QString field;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('"')) {
            field += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
            field += QLatin1Char('"');
            ++i;
        } else {
            break;
        }
    }
    return field;
}

}  // namespace

VendorPrefixTables parseManuf(QStringView text) {
    VendorPrefixTables tables;
    for (const QStringView line : text.tokenize(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u'#'))
            continue;
        const auto pieces = splitSkippingEmpty<3>(line, u'\t');
        if (pieces.count < 2)
            continue;

        const auto prefix = splitSkippingEmpty<2>(trimSpacesAndTabs(pieces.first[0]), u'/');
        if (prefix.count == 0)
            continue;
        const auto address = readHex(prefix.first[0], u":-", 12);
        if (!address)
            continue;
        const int length =
            prefix.count > 1 ? readDecimal(prefix.first[1]).value_or(24) : 4 * address->digits;
        if (!isAcceptedLength(length))
            continue;

        // Aligned to a whole 48-bit address first, so "00:1B:C5:01/28" and
        // "00:1B:C5:00:00:00/36" are cut from the same bit positions.
        const quint64 full = address->value << (48 - 4 * address->digits);
        const QStringView name = pieces.count >= 3 ? pieces.first[2] : pieces.first[1];
        tables[length].insert(full >> (48 - length), trimSpacesAndTabs(name).toString());
    }
    return tables;
}

VendorPrefixTables parseIEEECSV(QStringView text) {
    VendorPrefixTables tables;
    bool header = true;
    for (const QStringView line : text.tokenize(u'\n', Qt::SkipEmptyParts)) {
        if (std::exchange(header, false))
            continue;
        // Registry, Assignment, Organization Name; the address after them may hold commas.
        const qsizetype firstComma = line.indexOf(u',');
        const qsizetype secondComma = firstComma < 0 ? -1 : line.indexOf(u',', firstComma + 1);
        if (secondComma < 0)
            continue;
        const qsizetype thirdComma = line.indexOf(u',', secondComma + 1);
        const QStringView assignment = line.sliced(firstComma + 1, secondComma - firstComma - 1);
        const QStringView nameField =
            thirdComma < 0 ? line.sliced(secondComma + 1)
                           : line.sliced(secondComma + 1, thirdComma - secondComma - 1);

        const auto value = readHex(assignment, {}, 16);
        if (!value)
            continue;
        const QStringView trimmed = trimSpacesAndTabs(nameField);
        // A quoted name may hold commas and doubled quotes: read the field from its own quote.
        const QString name = trimmed.startsWith(u'"')
                                 ? unquotedField(line.sliced(trimmed.data() - line.data()))
                                 : trimmed.toString();
        tables[24].insert(value->value, name);
    }
    return tables;
}

}  // namespace velmora
