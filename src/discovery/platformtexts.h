#pragma once

// Texts of the discovery code that name the operating system, kept together so the list of
// Linux adaptations stays in view.

namespace velmora::platformtexts {

// Sent with the manufacturer-list downloads.
inline constexpr const char* vendorDownloadUserAgent = "Corvane/1.0 (Linux)";

}  // namespace velmora::platformtexts
