#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace velmora {

// Writes compact JSON text straight into a buffer. History files hold every device ever seen
// with hundreds of sessions each and are rewritten after every scan; building a QJsonObject tree
// first costs several times as much as the text itself.
class JsonWriter {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // Inside an object, names the next value.
    void key(QStringView name);

    void value(QStringView text);
    // A time as an ISO 8601 text (formatISO8601()).
    void value(const QDateTime& time);
    void value(bool flag);
    void value(std::int64_t number);
    void value(std::uint64_t number);
    // Fails (and writes nothing) when the number is not finite: JSON has no form for it.
    [[nodiscard]] bool value(double number);

    const QByteArray& bytes() const { return m_out; }

private:
    void separate();

    QByteArray m_out;
    bool m_needsComma = false;
};

}  // namespace velmora
