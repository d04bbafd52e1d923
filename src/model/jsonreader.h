#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>

namespace velmora {

// Strict reader of one stored JSON object. The first problem (a missing required key, a value of
// the wrong type, a fraction where an integer belongs) is kept and every later read returns an
// empty value, so a decoder reads all its fields and checks `ok()` once at the end. A missing key
// and null both mean "absent" for optional fields; unknown keys are never looked at.
class JsonReader {
public:
    JsonReader(const QJsonValue& value, QString context);

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    // Records a failure found by the caller (an unknown enumeration text, say).
    void fail(const QString& key, const QString& problem);

    QString string(const QString& key);
    std::optional<QString> optionalString(const QString& key);
    bool boolean(const QString& key);
    std::int64_t integer(const QString& key);
    std::optional<std::uint64_t> optionalUnsigned(const QString& key);
    std::optional<double> optionalDouble(const QString& key);
    QDateTime date(const QString& key);
    std::optional<QDateTime> optionalDate(const QString& key);
    QJsonArray array(const QString& key);
    QJsonObject object(const QString& key);
    std::optional<QJsonObject> optionalObject(const QString& key);

    // Carries a nested reader's failure up, so the first problem names its full path.
    bool adopt(const JsonReader& nested);

private:
    std::optional<QJsonValue> required(const QString& key);
    std::optional<QJsonValue> present(const QString& key);
    void wrongType(const QString& key, const char* expected);

    QJsonObject m_object;
    QString m_context;
    QString m_error;
};

}  // namespace velmora
