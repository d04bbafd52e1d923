#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace velmora {

// What a device is. The enumerator names are also the texts stored in history files.
enum class DeviceKind {
    phone,
    tablet,
    watch,
    laptop,
    desktop,
    computer,
    tv,
    streamer,
    speaker,
    console,
    printer,
    camera,
    router,
    iot,
    unknown,
};

// Every kind in the order that kind pickers list them.
inline constexpr std::array<DeviceKind, 15> allDeviceKinds = {
    DeviceKind::phone,   DeviceKind::tablet,  DeviceKind::watch,   DeviceKind::laptop,
    DeviceKind::desktop, DeviceKind::computer, DeviceKind::tv,     DeviceKind::streamer,
    DeviceKind::speaker, DeviceKind::console, DeviceKind::printer, DeviceKind::camera,
    DeviceKind::router,  DeviceKind::iot,     DeviceKind::unknown,
};

QString rawValue(DeviceKind kind);
// The kind whose raw text is exactly `text` (case matters), or none.
std::optional<DeviceKind> deviceKindFromRawValue(QStringView text);

QString displayName(DeviceKind kind);
// A name from the system symbol set; the views map it to an icon of their own.
QString symbolName(DeviceKind kind);
QString category(DeviceKind kind);

}  // namespace velmora
