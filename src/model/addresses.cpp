/*
 * Parses, normalises and shortens the addresses and names that identify devices. Parsers return
 * none for text they cannot use, and callers build on that: shortHostName uses parseIPv4 to
 * recognise a bare address, and sorting goes through the numeric key of each device. Character
 * tests are limited to ASCII, so digits of other scripts are refused.
 */
#include "model/addresses.h"

#include <algorithm>

namespace velmora {

namespace {

// Accepts lower case only; normalizeMAC lowers its text before asking.
bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

bool isDecimalDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

}  // namespace

// The result is a view into the caller's text, which must outlive it.
QStringView trimSpacesAndTabs(QStringView text) {
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!text.isEmpty() && blank(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    return text;
}

std::optional<QString> normalizeMAC(QStringView text) {
    QString lowered = trimSpacesAndTabs(text).toString().toLower();
    lowered.replace(u'-', u':');

    // The bare form is only regrouped here, then passes through the same checks as the separated
    // one.
    if (!lowered.contains(u':') && lowered.size() == 12 &&
        std::all_of(lowered.cbegin(), lowered.cend(), isHexDigit)) {
        QString grouped;
        for (int i = 0; i < 12; i += 2) {
            if (i > 0)
                grouped += u':';
            grouped += QStringView(lowered).mid(i, 2);
        }
        lowered = grouped;
    }

    const QStringList pieces = lowered.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() != 6)
        return std::nullopt;

    QString canonical;
    // Six groups of two digits and five colons make 17 characters.
    canonical.reserve(17);
    for (const QString& piece : pieces) {
        if (piece.size() < 1 || piece.size() > 2 ||
            !std::all_of(piece.cbegin(), piece.cend(), isHexDigit))
            return std::nullopt;
        if (!canonical.isEmpty())
            canonical += u':';
        // One-digit groups are padded, so "0-1B-C5-0-A-3" becomes "00:1b:c5:00:0a:03".
        if (piece.size() == 1)
            canonical += u'0';
        canonical += piece;
    }
    return canonical;
}

std::optional<std::uint32_t> parseIPv4(QStringView text) {
    std::uint32_t value = 0;
    int pieces = 0;
    for (QStringView piece : text.split(u'.', Qt::SkipEmptyParts)) {
        if (++pieces > 4)
            return std::nullopt;
        std::uint32_t number = 0;
        for (QChar c : piece) {
            if (!isDecimalDigit(c))
                return std::nullopt;
            number = number * 10 + static_cast<std::uint32_t>(c.unicode() - u'0');
            // Checking after each digit keeps the number at 2559 or less, so a long run of digits
            // cannot overflow it.
            if (number > 255)
                return std::nullopt;
        }
        value = (value << 8) | number;
    }
    if (pieces != 4)
        return std::nullopt;
    return value;
}

QString formatIPv4(std::uint32_t address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

std::optional<QString> shortHostName(const std::optional<QString>& name) {
    if (!name)
        return std::nullopt;
    QStringView text(*name);
    auto trimmed = [](QChar c) { return c == u'.' || c == u' '; };
    while (!text.isEmpty() && trimmed(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && trimmed(text.back()))
        text.chop(1);
    if (text.isEmpty() || parseIPv4(text))
        return std::nullopt;
    const auto dot = text.indexOf(u'.');
    return (dot < 0 ? text : text.left(dot)).toString();
}

void sortDevicesByIPv4(QList<Device>& devices) {
    std::stable_sort(devices.begin(), devices.end(), [](const Device& a, const Device& b) {
        return a.ipSortKey() < b.ipSortKey();
    });
}

QString boundedName(QString name) {
    // size() counts UTF-16 units, which are never fewer than the characters, so this shortcut
    // cannot let a long name through.
    if (name.size() <= longestName)
        return name;
    // Walks by character, stepping two units over a surrogate pair: 300 emoji of one pair each
    // take 600 units and are cut at 510, while 200 of them take 400 and stay whole.
    qsizetype end = 0;
    for (qsizetype characters = 0; characters < longestName && end < name.size(); ++characters)
        end += name.at(end).isHighSurrogate() && end + 1 < name.size() &&
                       name.at(end + 1).isLowSurrogate()
                   ? 2
                   : 1;
    name.truncate(end);
    name.squeeze();
    return name;
}

std::optional<QString> boundedName(std::optional<QString> name) {
    // The dereferenced value selects the QString overload, so this does not call itself.
    if (name)
        name = boundedName(std::move(*name));
    return name;
}

}  // namespace velmora
