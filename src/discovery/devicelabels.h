#pragma once

#include "discovery/deviceclassifier.h"
#include "model/device.h"
#include "model/devicekind.h"

#include <QString>

namespace velmora {

// Every label of a device from one classification. A view that shows several labels of many
// devices works them out here once per published list: each Device label alone classifies the
// device again.
struct DeviceLabels {
    DeviceClassification classification;
    QString displayName;
    QString vendorLabel;
    QString kindLabel;
    DeviceKind effectiveKind = DeviceKind::unknown;

    bool operator==(const DeviceLabels&) const = default;
};

DeviceLabels deviceLabels(const Device& device);

}  // namespace velmora
