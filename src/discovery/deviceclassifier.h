#pragma once

#include "model/device.h"
#include "model/devicekind.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace velmora {

class MachineInfo;

// What the classifier concludes about one device.
struct DeviceClassification {
    DeviceKind kind = DeviceKind::unknown;
    // Shown as the maker: "Apple", "Samsung", or a chip maker followed by " (Wi-Fi chip)".
    std::optional<QString> brand;
    // A model name worth showing as the device's name ("MacBook Pro", a cast device's model).
    std::optional<QString> modelName;
    // The kind rests on weak evidence; labels add " (likely)".
    bool guessed = false;

    bool operator==(const DeviceClassification&) const = default;
};

// The kind and label an Apple model identifier stands for ("MacBookPro18,1": laptop,
// "MacBook Pro").
struct ModelHint {
    DeviceKind kind = DeviceKind::unknown;
    QString label;

    bool operator==(const ModelHint&) const = default;
};

// Turns what is known of a device (names, DNS-SD model and services, maker, MAC, flags) into a
// kind, a brand and a model name. Pure and stateless: fixed tables built once, safe on any thread.
class DeviceClassifier {
public:
    DeviceClassifier() = delete;

    // One rule over the device's names: lower-case needles, any of which matches.
    struct NameRule {
        QStringList needles;
        std::optional<DeviceKind> kind;
        std::optional<QString> brand;
        // false: a needle matches anywhere in the joined names; true: it matches a name token
        // that equals it or ends with it.
        bool wholeToken = false;
    };

    // Reads every name, `model`, `services`, `vendor`, `mac`, `isThisMac` and `isGateway`; never
    // `kindOverride`, which the labels apply on top. This computer's own record is judged by the
    // system's machine facts.
    static DeviceClassification classify(const Device& device);
    // The same with the machine facts given, for this computer's own record.
    static DeviceClassification classify(const Device& device, const MachineInfo& machine);

    // The name rules in the order they are tried; the first match wins.
    static const QList<NameRule>& nameRules();
};

std::optional<ModelHint> modelHint(QStringView model);

// The text split at every character that is neither a letter nor a digit; no empty tokens.
QStringList nameTokens(QStringView text);

// This computer's hardware model name and whether it runs on its own battery, read once.
QString thisMacModel();
bool thisMacHasBattery();

}  // namespace velmora
