#pragma once

#include <QString>

namespace velmora::huaweipaths {

// The pages of a Huawei gateway that more than one of the driver's concerns reads.
inline constexpr QLatin1String startPage("/index.asp");
inline constexpr QLatin1String deviceList("/html/bbsp/common/GetLanUserDevInfo.asp");
inline constexpr QLatin1String wifiStatus("/html/amp/wlaninfo/wlaninfo.asp");

}  // namespace velmora::huaweipaths
