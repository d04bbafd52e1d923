#include "discovery/deviceclassifier.h"
#include "discovery/privatemac.h"
#include "model/addresses.h"
#include "model/device.h"

namespace velmora {

namespace {

const QString likelySuffix = QStringLiteral(" (likely)");

DeviceKind effectiveKindOf(const Device& device, const DeviceClassification& classification) {
    return device.kindOverride.value_or(classification.kind);
}

bool isPresent(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

}  // namespace

DeviceKind Device::effectiveKind() const {
    return effectiveKindOf(*this, DeviceClassifier::classify(*this));
}

QString Device::kindLabel() const {
    if (kindOverride)
        return velmora::displayName(*kindOverride);
    const DeviceClassification classification = DeviceClassifier::classify(*this);
    QString label = velmora::displayName(classification.kind);
    if (classification.guessed)
        label += likelySuffix;
    return label;
}

QString Device::vendorLabel() const {
    const DeviceClassification classification = DeviceClassifier::classify(*this);
    if (classification.brand)
        return *classification.brand;
    if (isPrivateMAC(mac))
        return QStringLiteral("Unknown (private MAC)");
    return QStringLiteral("Unknown");
}

QString Device::displayName() const {
    if (isPresent(customName))
        return *customName;
    if (isPresent(bonjourName))
        return *bonjourName;
    if (isPresent(routerName))
        return *routerName;
    if (const auto host = shortHostName(hostname))
        return *host;
    if (isPresent(netbiosName))
        return *netbiosName;
    if (const auto host = shortHostName(bonjourHost))
        return *host;

    const DeviceClassification classification = DeviceClassifier::classify(*this);
    if (classification.modelName)
        return *classification.modelName;
    if (isGateway)
        return QStringLiteral("Router");
    if (classification.brand) {
        const DeviceKind kind = effectiveKindOf(*this, classification);
        const QString noun = kind == DeviceKind::unknown ? QStringLiteral("device")
                                                         : velmora::displayName(kind).toLower();
        return *classification.brand + QLatin1Char(' ') + noun;
    }
    return QStringLiteral("Unknown device");
}

}  // namespace velmora
