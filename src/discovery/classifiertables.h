#pragma once

#include "discovery/deviceclassifier.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace velmora::classifiertables {

// The classifier's fixed facts, built once on first use and only read afterwards.

struct ModelHintRow {
    QString prefix;  // lower case, the start of an Apple model identifier
    ModelHint hint;
};
const QList<ModelHintRow>& modelHintRows();

const QSet<QString>& printerServices();
const QSet<QString>& homeServices();
const QSet<QString>& computerServices();

const QList<DeviceClassifier::NameRule>& nameRules();

// Short names of Wi-Fi chip and module makers: they say little about the device around them.
const QSet<QString>& chipVendors();
const QSet<QString>& tvBrands();
// The kind assumed for a maker's devices when nothing better is known. Apple has its own step.
const QHash<QString, DeviceKind>& brandKinds();

}  // namespace velmora::classifiertables
