/*
 * Turns the text lines of a router's sticker into named fields. parse() passes each line to
 * splitLabelValue() for a label and a value, asks stickerLabelKind() what the label names, and
 * puts the cleaned value in the matching field. The address is looked for separately, in whole
 * lines with or without a label. The first value found for a field stays, except that a stronger
 * label can replace the password.
 */
#include "router/stickerinfo.h"

#include <QRegularExpression>

#include <initializer_list>

namespace velmora {

namespace {

// A label with more letters than this names nothing, so a long sentence that happens to contain
// "password" is not taken for one.
constexpr qsizetype maxLabelLetters = 32;

// The label's letters alone, lower case, in any alphabet: "Wi-Fi Password" -> "wifipassword".
// Counts letters, not UTF-16 units, so a letter outside the BMP counts once.
QString labelLetters(QStringView label, qsizetype* letterCount) {
    QString letters;
    *letterCount = 0;
    for (const char32_t c : label.toString().toLower().toUcs4()) {
        if (QChar::isLetter(c)) {
            letters += QString::fromUcs4(&c, 1);
            ++*letterCount;
        }
    }
    return letters;
}

bool containsAny(const QString& text, std::initializer_list<const char*> needles) {
    for (const char* needle : needles) {
        if (text.contains(QLatin1StringView(needle)))
            return true;
    }
    return false;
}

bool isSpaceOrTab(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedBy(QStringView text, bool (*isTrimmed)(QChar)) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

// Straight and curly quotes, the backtick and white space. parse() strips them from a value's ends
// only, so a quote inside a password survives.
bool isValueNoise(QChar c) {
    switch (c.unicode()) {
        case u'"':
        case u'\'':
        case u'`':
        case 0x201C:
        case 0x201D:
        case 0x2018:
        case 0x2019:
            return true;
        default:
            return c.isSpace();
    }
}

// Refuses digits of other scripts, which the Unicode \d of the pattern lets through. There is no
// overflow check: the caller passes at most three digits, so 999 is the largest result.
std::optional<int> asciiDecimal(QStringView digits) {
    int value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

bool namesSomething(QStringView label) {
    return stickerLabelKind(label).kind != StickerLabelKind::none;
}

}  // namespace

std::optional<QString> privateIPv4(const QString& text) {
    // Unicode word boundaries and digits, as a sticker may mix scripts.
    static const QRegularExpression dottedQuad(QStringLiteral(R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = dottedQuad.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString quad = match.captured();
    const QStringList pieces = quad.split(u'.');
    int octets[4] = {};
    if (pieces.size() != 4)
        return std::nullopt;
    for (int i = 0; i < 4; ++i) {
        const std::optional<int> octet = asciiDecimal(pieces[i]);
        if (!octet || *octet > 255)
            return std::nullopt;
        octets[i] = *octet;
    }
    const bool isPrivate = octets[0] == 10 ||
                           (octets[0] == 172 && octets[1] >= 16 && octets[1] <= 31) ||
                           (octets[0] == 192 && octets[1] == 168);
    // A public first quad ends the search, even when a private address follows it in the text.
    if (!isPrivate)
        return std::nullopt;
    return quad;
}

StickerLabelKind stickerLabelKind(QStringView label) {
    qsizetype letterCount = 0;
    const QString l = labelLetters(label, &letterCount);
    if (letterCount == 0 || letterCount > maxLabelLetters)
        return {};
    const bool wifi = containsAny(l, {"wifi", "wlan", "wpa", "wireless", "wps"});
    // The order of the checks matters. The Wi-Fi tests run before the plain password test, which
    // would also match "wifipassword", and passwords come before user names, so "Login password"
    // is a password although it contains "login".
    if (l.contains(u"ssid"))
        return {StickerLabelKind::wifiName};
    if (wifi && l.contains(u"name"))
        return {StickerLabelKind::wifiName};
    if (l.contains(u"networkname"))
        return {StickerLabelKind::wifiName};
    if (wifi && containsAny(l, {"pass", "key", "pwd"}))
        return {StickerLabelKind::wifiPassword};
    if (containsAny(l, {"pass", "pwd"})) {
        const bool whose =
            containsAny(l, {"admin", "web", "gui", "login", "router", "device", "telecom"});
        return {StickerLabelKind::password, whose ? 2 : 1};
    }
    if (containsAny(l, {"user", "login", "account"}))
        return {StickerLabelKind::username};
    return {};
}

std::optional<StickerLabelValue> splitLabelValue(QStringView line) {
    // The first separator decides and later ones stay in the value: "Password: a=b:c" gives
    // "a=b:c". Whether the label means anything is left to the caller.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c != u':' && c != QChar(0xFF1A) && c != u'=')
            continue;
        QString label = trimmedBy(line.first(i), isSpaceOrTab);
        if (label.isEmpty())
            return std::nullopt;
        return StickerLabelValue{std::move(label), trimmedBy(line.sliced(i + 1), isSpaceOrTab)};
    }

    const QStringList words = line.toString().split(u' ', Qt::SkipEmptyParts);
    if (words.size() >= 2) {
        const QString label = words.first(words.size() - 1).join(u' ');
        if (namesSomething(label))
            return StickerLabelValue{label, words.last()};
    }
    // "Router Password" gets here because "Router" alone names nothing. The whole line becomes the
    // label, and its empty value tells parse() to look at the next line.
    if (namesSomething(line))
        return StickerLabelValue{line.toString(), QString()};
    return std::nullopt;
}

StickerInfo StickerInfo::parse(const QStringList& rawLines) {
    // Blank lines are dropped first so that lines[i + 1] is the next printed text.
    QStringList lines;
    for (const QString& line : rawLines) {
        QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(std::move(trimmed));
    }

    StickerInfo info;
    int passwordStrength = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (!info.address)
            info.address = privateIPv4(line);

        const std::optional<StickerLabelValue> split = splitLabelValue(line);
        if (!split)
            continue;
        const StickerLabelKind kind = stickerLabelKind(split->label);
        if (kind.kind == StickerLabelKind::none)
            continue;

        QString value = split->value;
        // A bare label's value is usually printed below it, unless that line is a label itself.
        if (value.isEmpty() && i + 1 < lines.size()) {
            const QString& next = lines[i + 1];
            const std::optional<StickerLabelValue> nextSplit = splitLabelValue(next);
            const bool nextIsLabel = nextSplit && namesSomething(nextSplit->label);
            // The colon test also turns away lines whose label is unknown: "Model: X1" below "WiFi
            // Password" is not taken as the password. A line used as a value is not skipped and
            // still gets its own turn in the loop.
            if (!nextIsLabel && !next.contains(u':'))
                value = next;
        }
        value = trimmedBy(value, isValueNoise);
        if (value.isEmpty())
            continue;

        switch (kind.kind) {
            case StickerLabelKind::username:
                if (!info.username)
                    info.username = value;
                break;
            case StickerLabelKind::wifiName:
                if (!info.wifiName)
                    info.wifiName = value;
                break;
            case StickerLabelKind::wifiPassword:
                if (!info.wifiPassword)
                    info.wifiPassword = value;
                break;
            case StickerLabelKind::password:
                // passwordStrength starts at 0, so the first password label wins. "Password: a"
                // then "Admin password: b" ends with b, as 2 > 1; in the reverse order 1 > 2 fails
                // and b stays. Equal strength keeps the earlier value.
                if (kind.strength > passwordStrength) {
                    info.password = value;
                    passwordStrength = kind.strength;
                }
                break;
            case StickerLabelKind::none:
                break;
        }
    }
    return info;
}

}  // namespace velmora
