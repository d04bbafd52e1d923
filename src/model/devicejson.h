#pragma once

#include "model/device.h"
#include "model/jsonreader.h"
#include "model/jsonwriter.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmora {

// The stored JSON form of a device and its parts: keys are the field names, absent optionals are
// left out, dates are ISO 8601 in UTC with whole seconds. Encoding fails only when a rate is not
// a finite number, which JSON cannot hold.
std::optional<QJsonObject> encodeDevice(const Device& device);
QJsonObject encodeConnectionSession(const ConnectionSession& session);
std::optional<QJsonObject> encodeRouterDeviceUsage(const RouterDeviceUsage& usage);

// The same forms written straight into a larger document; false when a rate is not finite.
[[nodiscard]] bool writeDevice(JsonWriter& writer, const Device& device);
void writeConnectionSession(JsonWriter& writer, const ConnectionSession& session);
[[nodiscard]] bool writeRouterDeviceUsage(JsonWriter& writer, const RouterDeviceUsage& usage);

// Strict decoding: a missing required key, a wrong type, a fraction or a negative number where a
// byte total belongs, or an unknown kind text fails the record; `error` then says where.
std::optional<Device> decodeDevice(const QJsonValue& value, QString* error = nullptr);
std::optional<ConnectionSession> decodeConnectionSession(const QJsonValue& value,
                                                         QString* error = nullptr);
std::optional<RouterDeviceUsage> decodeRouterDeviceUsage(const QJsonValue& value,
                                                         QString* error = nullptr);

// The same straight from the stored text, as part of a larger document: reads the device object
// that comes next. False when it is no valid device record (the reader then says why).
bool readDevice(JsonReader& reader, Device& device);

}  // namespace velmora
