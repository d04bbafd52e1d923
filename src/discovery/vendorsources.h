#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace velmora {

// One place the manufacturer list is downloaded from, and the format word its body is stored
// and parsed under: "manuf" (Wireshark) or "ieee" (IEEE OUI CSV).
struct VendorSource {
    QUrl url;
    QString format;

    bool operator==(const VendorSource&) const = default;
};

// The environment variable that replaces the download sources, for tests and offline use:
// whitespace-separated FORMAT=URL entries tried in order, e.g.
//   VELMORA_VENDOR_SOURCES="manuf=http://127.0.0.1:8080/manuf ieee=http://127.0.0.1:8080/oui.csv"
// Set but empty, nothing is downloaded and only the cache is read.
inline constexpr const char* vendorSourcesVariable = "VELMORA_VENDOR_SOURCES";

// The sources in the order they are tried: Wireshark's generated manuf file, then the IEEE
// Registration Authority's OUI CSV, unless the environment variable above replaces them. The
// variable is read on each call.
QList<VendorSource> vendorSources();

}  // namespace velmora
