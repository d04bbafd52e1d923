// Loosely typed JSON values from router replies, read as texts, flags and counters.

#include "fuzztarget.h"

#include "router/drivertoolkit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Reads one value with each loose reader, then recurses into array items and object members. The
// text from jsonString also goes through counterValue.
void readAll(const QJsonValue& value, int depth) {
    velmora::jsonString(value);
    velmora::jsonBool(value);
    if (const auto text = velmora::jsonString(value))
        velmora::counterValue(*text);
    // An array is read whole or not at all.
    const QList<QJsonObject> objects = velmora::jsonObjects(value);
    // For a value that is no array, toArray() is empty, so the list must be empty too.
    VELMORA_FUZZ_CHECK(objects.isEmpty() || objects.size() == value.toArray().size(),
                       QString::number(objects.size()));
    // A mixed array such as [{}, 1] must therefore give no objects.
    VELMORA_FUZZ_CHECK(velmora::isArrayOfObjects(value) || objects.isEmpty(),
                       QString::number(objects.size()));
    // Bounds the recursion: children of a value at depth 32 are still read at depth 33, but theirs
    // are not.
    if (depth > 32)
        return;
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            readAll(item, depth + 1);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            readAll(it.value(), depth + 1);
    }
}

}  // namespace

VELMORA_FUZZ_TARGET(data, size) {
    const QJsonDocument document = QJsonDocument::fromJson(velmora::fuzz::bytes(data, size));
    // Input that doesn't parse gives a null document, read here as an empty object.
    readAll(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()), 0);
    return 0;
}
