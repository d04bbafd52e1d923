#include "router/drivertoolkit.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <locale.h>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace velmora {

namespace {

QString decodeXMLEntities(QString text) {
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

QStringList firstGroups(const QRegularExpression& expression, const QString& text) {
    QStringList captures;
    if (!expression.isValid())
        return captures;
    for (auto matches = expression.globalMatch(text); matches.hasNext();)
        captures.append(matches.next().captured(1));
    return captures;
}

// The decimal integer form of a counter: digits with an optional "+", or "-" before zero.
std::optional<std::uint64_t> decimalCounter(const QString& text) {
    if (!text.startsWith(u'-'))
        return unsignedDecimal(text);
    const QStringView digits = QStringView(text).mid(1);
    if (digits.startsWith(u'+'))
        return std::nullopt;
    const auto value = unsignedDecimal(digits);
    return value == 0u ? value : std::nullopt;
}

// strtod in the C locale, whatever locale the application runs under.
std::optional<double> cLocaleDouble(const QString& text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes[0])) ||
        bytes.contains('\0'))
        return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

}  // namespace

QStringList regexCaptures(const QString& pattern, const QString& text) {
    return firstGroups(QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption),
                       text);
}

QStringList xmlValues(const QString& tag, const QString& text) {
    const QString escaped = QRegularExpression::escape(tag);
    const QRegularExpression element(
        QStringLiteral("<(?:[A-Za-z0-9_]+:)?") + escaped +
        QStringLiteral("(?:\\s[^>]*)?>([\\s\\S]*?)</(?:[A-Za-z0-9_]+:)?") + escaped +
        QStringLiteral(">"));
    QStringList values = firstGroups(element, text);
    for (QString& value : values)
        value = decodeXMLEntities(value);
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
            if (std::trunc(d) == d && std::fabs(d) < 1e21)
                return QString::number(d, 'f', 0);
            return QString::number(d, 'g', QLocale::FloatingPointShortest);
        }
        default:
            return std::nullopt;
    }
}

bool jsonBool(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Bool:
            return value.toBool();
        case QJsonValue::Double:
            return std::trunc(value.toDouble()) != 0;
        case QJsonValue::String: {
            static const QStringList trueTexts = {QStringLiteral("1"), QStringLiteral("true"),
                                                  QStringLiteral("yes"), QStringLiteral("on"),
                                                  QStringLiteral("online")};
            return trueTexts.contains(value.toString().toLower());
        }
        default:
            return false;
    }
}

std::optional<std::uint64_t> counterValue(const QString& text) {
    if (const auto exact = decimalCounter(text))
        return exact;
    const auto number = cLocaleDouble(text);
    if (!number)
        return std::nullopt;
    const double d = *number;
    if (std::isnan(d) || d < 0)
        return 0;
    // 2^64 is exactly representable; everything from it up is out of the counter's range.
    if (d >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(d);
}

std::optional<std::uint64_t> unsignedDecimal(QStringView text) {
    if (text.startsWith(u'+'))
        text = text.mid(1);
    if (text.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c.unicode() - u'0');
        if (value > (largest - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

QString leadingCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

}  // namespace velmora
