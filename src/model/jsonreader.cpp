#include "model/jsonreader.h"

#include "model/isodate.h"

#include <cmath>
#include <limits>

namespace velmora {

JsonReader::JsonReader(const QJsonValue& value, QString context) : m_context(std::move(context)) {
    if (value.isObject())
        m_object = value.toObject();
    else
        m_error = m_context + QStringLiteral(": not an object");
}

void JsonReader::fail(const QString& key, const QString& problem) {
    if (ok())
        m_error = m_context + u'.' + key + QStringLiteral(": ") + problem;
}

void JsonReader::wrongType(const QString& key, const char* expected) {
    fail(key, QStringLiteral("expected ") + QLatin1String(expected));
}

bool JsonReader::adopt(const JsonReader& nested) {
    if (ok() && !nested.ok())
        m_error = nested.error();
    return ok();
}

std::optional<QJsonValue> JsonReader::required(const QString& key) {
    if (!ok())
        return std::nullopt;
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd()) {
        fail(key, QStringLiteral("missing"));
        return std::nullopt;
    }
    return it.value();
}

std::optional<QJsonValue> JsonReader::present(const QString& key) {
    if (!ok())
        return std::nullopt;
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

QString JsonReader::string(const QString& key) {
    const auto value = required(key);
    if (value && !value->isString())
        wrongType(key, "a string");
    return ok() && value ? value->toString() : QString();
}

std::optional<QString> JsonReader::optionalString(const QString& key) {
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->isString()) {
        wrongType(key, "a string");
        return std::nullopt;
    }
    return value->toString();
}

bool JsonReader::boolean(const QString& key) {
    const auto value = required(key);
    if (value && !value->isBool())
        wrongType(key, "true or false");
    return ok() && value && value->toBool();
}

std::int64_t JsonReader::integer(const QString& key) {
    const auto value = required(key);
    if (!value)
        return 0;
    // toInteger keeps every digit beyond the double's 53-bit precision and gives the default
    // for a fraction or a number outside 64 bits (2^63 would otherwise wrap to -2^63).
    const qint64 number = value->toInteger(0);
    if (!value->isDouble() || (number == 0 && value->toDouble() != 0)) {
        wrongType(key, "an integer");
        return 0;
    }
    return number;
}

std::optional<std::uint64_t> JsonReader::optionalUnsigned(const QString& key) {
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    const double number = value->toDouble();
    if (!value->isDouble() || number != std::trunc(number) || number < 0 ||
        number > 18446744073709551615.0) {
        wrongType(key, "a non-negative integer");
        return std::nullopt;
    }
    const qint64 exact = value->toInteger(-1);
    if (exact >= 0)
        return static_cast<std::uint64_t>(exact);
    return number >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                              : static_cast<std::uint64_t>(number);
}

std::optional<double> JsonReader::optionalDouble(const QString& key) {
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->isDouble()) {
        wrongType(key, "a number");
        return std::nullopt;
    }
    return value->toDouble();
}

QDateTime JsonReader::date(const QString& key) {
    const QString text = string(key);
    if (!ok())
        return {};
    const auto date = parseISO8601(text);
    if (!date)
        fail(key, QStringLiteral("not an ISO 8601 date"));
    return date.value_or(QDateTime());
}

std::optional<QDateTime> JsonReader::optionalDate(const QString& key) {
    const auto text = optionalString(key);
    if (!text)
        return std::nullopt;
    const auto date = parseISO8601(*text);
    if (!date)
        fail(key, QStringLiteral("not an ISO 8601 date"));
    return date;
}

QJsonArray JsonReader::array(const QString& key) {
    const auto value = required(key);
    if (value && !value->isArray())
        wrongType(key, "an array");
    return ok() && value ? value->toArray() : QJsonArray();
}

QJsonObject JsonReader::object(const QString& key) {
    const auto value = required(key);
    if (value && !value->isObject())
        wrongType(key, "an object");
    return ok() && value ? value->toObject() : QJsonObject();
}

std::optional<QJsonObject> JsonReader::optionalObject(const QString& key) {
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->isObject()) {
        wrongType(key, "an object");
        return std::nullopt;
    }
    return value->toObject();
}

}  // namespace velmora
