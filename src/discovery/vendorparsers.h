#pragma once

#include "discovery/vendortable.h"

#include <QStringView>

namespace velmora {

// Wireshark's "manuf" file: tab-separated lines of prefix ("00:00:0C", "00:1B:C5:00:00:00/36"),
// short name and an optional long name, which is preferred. Lines it cannot use are skipped.
VendorPrefixTables parseManuf(QStringView text);

// The IEEE Registration Authority's OUI list in CSV form (header line, then Registry,
// Assignment, Organization Name, Organization Address); every assignment goes to the 24-bit map.
// Lines it cannot use are skipped.
VendorPrefixTables parseIEEECSV(QStringView text);

}  // namespace velmora
