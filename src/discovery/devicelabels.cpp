/*
 * Turns a device and its classification into the texts that are shown for it. The helpers take the
 * classification as an argument, so `deviceLabels` can classify once and share the result, while
 * the `Device` methods classify for themselves on each call that needs it. `kindOverride` is
 * applied here, on top of the classifier's verdict.
 */
#include "discovery/devicelabels.h"

#include "discovery/privatemac.h"
#include "model/addresses.h"
#include "model/device.h"

namespace velmora {

namespace {

const QString likelySuffix = QStringLiteral(" (likely)");

DeviceKind effectiveKindOf(const Device& device, const DeviceClassification& classification) {
    return device.kindOverride.value_or(classification.kind);
}

// Empty text counts as missing, so a cleared name does not hide the next one in line.
bool isPresent(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

QString kindLabelOf(const Device& device, const DeviceClassification& classification) {
    // An overridden kind is not a guess, so it never gets the suffix, even when the classifier was
    // unsure.
    if (device.kindOverride)
        return velmora::displayName(*device.kindOverride);
    QString label = velmora::displayName(classification.kind);
    if (classification.guessed)
        label += likelySuffix;
    return label;
}

// A private address explains the missing maker, but only when no brand was found: a name such as
// "iphone" still gives "Apple".
QString vendorLabelOf(const Device& device, const DeviceClassification& classification) {
    if (classification.brand)
        return *classification.brand;
    if (isPrivateMAC(device.mac))
        return QStringLiteral("Unknown (private MAC)");
    return QStringLiteral("Unknown");
}

// The first of the device's own names, in the order of preference.
std::optional<QString> ownName(const Device& device) {
    if (isPresent(device.customName))
        return device.customName;
    if (isPresent(device.bonjourName))
        return device.bonjourName;
    if (isPresent(device.routerName))
        return device.routerName;
    if (auto host = shortHostName(device.hostname))
        return host;
    if (isPresent(device.netbiosName))
        return device.netbiosName;
    return shortHostName(device.bonjourHost);
}

// The name of a device that has none of its own.
QString derivedName(const Device& device, const DeviceClassification& classification) {
    // Comes before the gateway check, so a gateway with a known model shows that model instead of
    // "Router".
    if (classification.modelName)
        return *classification.modelName;
    if (device.isGateway)
        return QStringLiteral("Router");
    if (classification.brand) {
        // Takes the override into account, so changing a device's kind also changes a name built
        // from it. Brand "Samsung" with an unknown kind reads "Samsung device".
        const DeviceKind kind = effectiveKindOf(device, classification);
        const QString noun = kind == DeviceKind::unknown ? QStringLiteral("device")
                                                         : velmora::displayName(kind).toLower();
        return *classification.brand + QLatin1Char(' ') + noun;
    }
    return QStringLiteral("Unknown device");
}

}  // namespace

DeviceLabels deviceLabels(const Device& device) {
    DeviceLabels labels;
    labels.classification = DeviceClassifier::classify(device);
    std::optional<QString> own = ownName(device);
    // `own` is moved from here and must not be read afterwards.
    labels.displayName = own ? std::move(*own) : derivedName(device, labels.classification);
    labels.vendorLabel = vendorLabelOf(device, labels.classification);
    labels.kindLabel = kindLabelOf(device, labels.classification);
    labels.effectiveKind = effectiveKindOf(device, labels.classification);
    return labels;
}

DeviceKind Device::effectiveKind() const {
    return effectiveKindOf(*this, DeviceClassifier::classify(*this));
}

QString Device::kindLabel() const {
    return kindLabelOf(*this, DeviceClassifier::classify(*this));
}

QString Device::vendorLabel() const {
    return vendorLabelOf(*this, DeviceClassifier::classify(*this));
}

// Most devices are named by one of their own names: the classifier runs only for the rest.
QString Device::displayName() const {
    if (std::optional<QString> own = ownName(*this))
        return std::move(*own);
    return derivedName(*this, DeviceClassifier::classify(*this));
}

}  // namespace velmora
