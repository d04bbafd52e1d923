/*
 * Turns loosely formatted router text, XML, JSON and numbers into strict values, and router values
 * back into request text. Bad input yields an empty or absent result, so callers need no error
 * handling but must check for absence. The XML reader drives a forward-only tag scanner that
 * remembers its last search. The counter readers build on each other: unsignedDecimal does the
 * digits, decimalCounter adds the minus sign, and counterValue falls back to floating point when
 * the exact reading fails.
 */
#include "router/drivertoolkit.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QVarLengthArray>

#include <locale.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace velmora {

namespace {

// The expression must have a capture group for the results to mean anything: captured(1) is an
// empty text when there is none.
QStringList firstGroups(const QRegularExpression& expression, const QString& text) {
    QStringList captures;
    if (!expression.isValid())
        return captures;
    for (auto matches = expression.globalMatch(text); matches.hasNext();)
        captures.append(matches.next().captured(1));
    return captures;
}

bool isPrefixCharacter(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'_';
}

// Finds the tags of one element name in a text, each search starting where the last one ended.
// A tag is "<", an optional namespace prefix ("u:"), the name, then for an opening tag either
// ">" or a blank and anything up to the next ">"; a closing tag is "</", prefix, name, ">".
class XMLTagScanner {
public:
    struct Tag {
        qsizetype start;
        qsizetype end;  // just after its ">"
    };

    XMLTagScanner(const QString& name, const QString& text) : m_name(name), m_text(text) {}

    // Each "<" is tried with both possible name ends, and the first that completes a tag wins. A
    // "<" that opens something else is passed over.
    std::optional<Tag> nextOpening(qsizetype from) {
        for (qsizetype at = m_text.indexOf(u'<', from); at >= 0; at = m_text.indexOf(u'<', at + 1))
            for (const qsizetype afterName : nameEnds(at + 1))
                if (const auto end = openingEnd(afterName))
                    return Tag{at, *end};
        return std::nullopt;
    }

    std::optional<Tag> nextClosing(qsizetype from) const {
        static const QString marker = QStringLiteral("</");
        for (qsizetype at = m_text.indexOf(marker, from); at >= 0;
             at = m_text.indexOf(marker, at + 1))
            for (const qsizetype afterName : nameEnds(at + 2))
                if (afterName < m_text.size() && m_text[afterName] == u'>')
                    return Tag{at, afterName + 1};
        return std::nullopt;
    }

private:
    // Where the name ends when it starts at `at`: after a prefix, or right there; none, one or
    // both (a prefix can read like the name itself).
    QVarLengthArray<qsizetype, 2> nameEnds(qsizetype at) const {
        // For the name "a", the text "a:a>" gives two ends: 3, with the first "a" as prefix, and
        // 1, with it as the name. The callers try both, and here only 3 is followed by ">".
        QVarLengthArray<qsizetype, 2> ends;
        qsizetype colon = at;
        while (colon < m_text.size() && isPrefixCharacter(m_text[colon]))
            ++colon;
        if (colon > at && colon < m_text.size() && m_text[colon] == u':' &&
            QStringView(m_text).mid(colon + 1).startsWith(m_name))
            ends.append(colon + 1 + m_name.size());
        if (QStringView(m_text).mid(at).startsWith(m_name))
            ends.append(at + m_name.size());
        return ends;
    }

    std::optional<qsizetype> openingEnd(qsizetype afterName) {
        if (afterName >= m_text.size())
            return std::nullopt;
        if (m_text[afterName] == u'>')
            return afterName + 1;
        // A name that merely begins like the wanted one is refused here: "<NewHostNameList>" is no
        // "NewHostName".
        if (!m_text[afterName].isSpace())
            return std::nullopt;
        // The next ">" is remembered with where its search began (none between): searches move
        // forward, so a long run without one is read once, not once per "<" in it.
        if (afterName < m_searchedFrom || afterName > m_nextClose) {
            m_searchedFrom = afterName;
            m_nextClose = m_text.indexOf(u'>', afterName);
            // Storing the text's size for "not found" makes the remembered range cover the whole
            // rest, so later calls get their answer without another search.
            if (m_nextClose < 0)
                m_nextClose = m_text.size();
        }
        if (m_nextClose >= m_text.size())
            return std::nullopt;
        return m_nextClose + 1;
    }

    // Both are references, so the name and the text must outlive the scanner and stay unchanged
    // while it is in use.
    const QString& m_name;
    const QString& m_text;
    qsizetype m_searchedFrom = 0;
    // Below every valid position, so the first call always searches.
    qsizetype m_nextClose = -1;
};

// strtod in the C locale, whatever locale the application runs under.
std::optional<double> cLocaleDouble(const QString& text) {
    // Created once and kept for the life of the program, so it is never freed.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray bytes = text.toUtf8();
    // strtod would skip leading blanks and stop at a zero byte. An empty text must go too: nothing
    // is consumed, so the end check below would pass and report 0.
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes[0])) ||
        bytes.contains('\0'))
        return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    // The whole text must have been consumed: "12kB" stops after "12" and gives none.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

}  // namespace

QString decodeXMLEntities(QString text) {
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

QStringList regexCaptures(const QString& pattern, const QString& text) {
    return firstGroups(QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption),
                       text);
}

QStringList xmlValues(const QString& tag, const QString& text) {
    // One pass over the text: a regular expression searching lazily for each closing tag takes
    // time quadratic in a reply full of opening tags that never close.
    QStringList values;
    XMLTagScanner scanner(tag, text);
    // The scan resumes after each closing tag, so elements of the same name don't nest:
    // "<a><a>x</a></a>" gives the single value "<a>x".
    for (qsizetype from = 0;;) {
        const auto opening = scanner.nextOpening(from);
        if (!opening)
            break;
        const auto closing = scanner.nextClosing(opening->end);
        // With no closing tag after this opening one, no later opening tag can have one either, so
        // the scan ends instead of trying them.
        if (!closing)
            break;
        values.append(decodeXMLEntities(text.mid(opening->end, closing->start - opening->end)));
        from = closing->end;
    }
    return values;
}

std::optional<QString> jsonString(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String: {
            QString text = value.toString();
            return text.isEmpty() ? std::nullopt : std::optional<QString>(std::move(text));
        }
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case QJsonValue::Double: {
            // Integers the reader kept exact are written exactly, the rest in shortest form.
            const QVariant number = value.toVariant();
            if (number.typeId() == QMetaType::LongLong)
                return QString::number(number.toLongLong());
            const double d = value.toDouble();
            // Whole numbers below 1e21 are written out in full, so 1e20 becomes a 1 and twenty
            // zeros; the shortest form below could give an exponent.
            if (std::trunc(d) == d && std::fabs(d) < 1e21)
                return QString::number(d, 'f', 0);
            return QString::number(d, 'g', QLocale::FloatingPointShortest);
        }
        default:
            return std::nullopt;
    }
}

bool isArrayOfObjects(const QJsonValue& value) {
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(),
                       [](const QJsonValue& element) { return element.isObject(); });
}

QList<QJsonObject> jsonObjects(const QJsonValue& value) {
    QList<QJsonObject> objects;
    if (!isArrayOfObjects(value))
        return objects;
    for (const QJsonValue& element : value.toArray())
        objects.append(element.toObject());
    return objects;
}

bool jsonBool(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Bool:
            return value.toBool();
        case QJsonValue::Double:
            // Truncation goes toward zero, so 0.5 is false while 1.5 and -1 are true.
            return std::trunc(value.toDouble()) != 0;
        case QJsonValue::String: {
            static const QStringList trueTexts = {QStringLiteral("1"), QStringLiteral("true"),
                                                  QStringLiteral("yes"), QStringLiteral("on"),
                                                  QStringLiteral("online")};
            // Blanks are not trimmed, so " on" is false.
            return trueTexts.contains(value.toString().toLower());
        }
        default:
            return false;
    }
}

std::optional<std::uint64_t> decimalCounter(const QString& text) {
    if (!text.startsWith(u'-'))
        return unsignedDecimal(text);
    const QStringView digits = QStringView(text).mid(1);
    // unsignedDecimal accepts a "+" of its own, so "-+0" would pass without this check.
    if (digits.startsWith(u'+'))
        return std::nullopt;
    const auto value = unsignedDecimal(digits);
    // An absent value never equals 0, so "-0" gives 0, while "-5" and "-x" give none.
    return value == 0u ? value : std::nullopt;
}

std::optional<std::uint64_t> counterValue(const QString& text) {
    // The exact reading comes first because a double would round large counters. What it refuses
    // may still be a number: "18446744073709551616" overflows here and is capped below, and "-5"
    // ends as 0.
    if (const auto exact = decimalCounter(text))
        return exact;
    const auto number = cLocaleDouble(text);
    if (!number)
        return std::nullopt;
    const double d = *number;
    // NaN has to be caught here: it fails every comparison, so it would slip past the upper limit
    // and reach a cast that is undefined for it.
    if (std::isnan(d) || d < 0)
        return 0;
    // 2^64 is exactly representable; everything from it up is out of the counter's range.
    if (d >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    // The value now lies from 0 to below 2^64, the range in which this cast is defined; "1.5e3"
    // gives 1500 and "2.9" gives 2.
    return static_cast<std::uint64_t>(d);
}

std::optional<std::uint64_t> unsignedDecimal(QStringView text) {
    if (text.startsWith(u'+'))
        text = text.mid(1);
    // Tested after the sign is removed, so that a lone "+" is no number.
    if (text.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    for (const QChar c : text) {
        // Compares with the ASCII digits only, so digits of other scripts are refused, as is a
        // second "+".
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c.unicode() - u'0');
        // Tested before multiplying, since unsigned arithmetic would wrap silently. With the value
        // at 1844674407370955161, a next digit 5 gives a limit of 1844674407370955161 and passes,
        // reaching the largest value; a 6 lowers the limit to 1844674407370955160 and is refused.
        if (value > (largest - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

QString leadingCharacters(const QString& text, int count) {
    // Boundaries are counted in graphemes while `end` counts UTF-16 units: an "e" with a separate
    // combining accent is one step but two units.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        // No boundary is left, so `end` already stands at the end of the text and all of it is
        // returned.
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

QString encodedRouterValue(const QString& value) {
    // The encoder's output is pure ASCII, so reading it as Latin-1 loses nothing: "a/b c" becomes
    // "a%2Fb%20c".
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("*")));
}

std::optional<QString> pathSegment(const QString& value) {
    // Encoding cannot rescue the dot names, because it leaves "." as it is.
    if (value.isEmpty() || value == u"." || value == u"..")
        return std::nullopt;
    return encodedRouterValue(value);
}

}  // namespace velmora
