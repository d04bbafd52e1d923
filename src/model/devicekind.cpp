/*
 * Answers questions about a device kind from one constant table, in which the enumerator's value
 * is the row number. The lookups by kind read a column of that row, and the way back from stored
 * text searches the raw column. The enum, allDeviceKinds and the table therefore have to grow
 * together.
 */
#include "model/devicekind.h"

namespace velmora {

namespace {

struct KindInfo {
    // Saved in device records as the kind override, so changing one makes records that hold the
    // old text fail to decode.
    const char* raw;
    const char* displayName;
    const char* symbolName;
    const char* category;
};

// Indexed by DeviceKind, in declaration order.
constexpr std::array<KindInfo, 15> kindTable = {{
    {"phone", "Phone", "iphone", "Mobile"},
    {"tablet", "Tablet", "ipad", "Mobile"},
    {"watch", "Watch", "applewatch", "Mobile"},
    {"laptop", "Laptop", "laptopcomputer", "Computer"},
    {"desktop", "Desktop", "desktopcomputer", "Computer"},
    {"computer", "Computer", "pc", "Computer"},
    {"tv", "TV", "tv", "Media"},
    {"streamer", "Streaming device", "appletv", "Media"},
    {"speaker", "Speaker", "hifispeaker", "Media"},
    {"console", "Game console", "gamecontroller", "Media"},
    {"printer", "Printer", "printer", "Smart / IoT"},
    {"camera", "Camera", "web.camera", "Smart / IoT"},
    {"router", "Router", "wifi.router", "Network"},
    {"iot", "Smart-home device", "lightbulb", "Smart / IoT"},
    {"unknown", "Unknown", "questionmark.circle", "Unknown"},
}};

// `kind` must be a declared enumerator, since it is used directly as the index: router is 12 and
// gives the thirteenth row.
const KindInfo& info(DeviceKind kind) {
    return kindTable[static_cast<std::size_t>(kind)];
}

}  // namespace

QString rawValue(DeviceKind kind) {
    return QString::fromLatin1(info(kind).raw);
}

std::optional<DeviceKind> deviceKindFromRawValue(QStringView text) {
    // Goes through allDeviceKinds, so a kind left out of that list could be written but not read
    // back.
    for (DeviceKind kind : allDeviceKinds) {
        if (text == QLatin1String(info(kind).raw))
            return kind;
    }
    return std::nullopt;
}

QString displayName(DeviceKind kind) {
    return QString::fromLatin1(info(kind).displayName);
}

QString symbolName(DeviceKind kind) {
    return QString::fromLatin1(info(kind).symbolName);
}

QString category(DeviceKind kind) {
    return QString::fromLatin1(info(kind).category);
}

}  // namespace velmora
