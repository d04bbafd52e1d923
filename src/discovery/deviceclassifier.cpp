/*
 * Decides a device's kind, brand and model name by weighing evidence in a fixed order. This
 * computer's own record is settled from machine facts; other devices go through the Apple model
 * identifier, the gateway flag, services, names, the maker and finally the private address. A kind
 * once set is kept, so the order of the steps is the order of trust. The brand differs: a maker
 * that is not a chip vendor replaces what earlier steps found. Kinds that rest on weak evidence
 * set `guessed`.
 */
#include "discovery/deviceclassifier.h"

#include "discovery/classifiertables.h"
#include "discovery/privatemac.h"
#include "discovery/vendorshortname.h"
#include "platform/machineinfo.h"

#include <QSet>

namespace velmora {

namespace tables = classifiertables;

namespace {

bool containsAny(const QSet<QString>& services, const QSet<QString>& wanted) {
    return services.intersects(wanted);
}

// The names from every source, in the order they are trusted, as one lower-case text; "_" reads
// as "-" so that host names and DNS-SD names match the same needles.
QString joinedNames(const Device& device) {
    // Rules are tried against the whole text, so an early rule matched by the last name here beats
    // a later rule matched by the first name.
    QStringList names;
    for (const auto* name : {&device.bonjourName, &device.routerName, &device.hostname,
                             &device.netbiosName, &device.bonjourHost, &device.customName}) {
        if (name->has_value())
            names.append((*name)->toLower());
    }
    // The space keeps the end of one name and the start of the next from forming a needle such as
    // "ipad".
    return names.join(QLatin1Char(' ')).replace(QLatin1Char('_'), QLatin1Char('-'));
}

// Any one needle is enough. With `wholeToken`, "tv" matches the token "livingroomtv" but not
// "tvbox"; without it, the tokens are not looked at.
bool ruleMatches(const DeviceClassifier::NameRule& rule, const QString& text,
                 const QSet<QString>& tokens) {
    for (const QString& needle : rule.needles) {
        if (!rule.wholeToken) {
            if (text.contains(needle))
                return true;
            continue;
        }
        for (const QString& token : tokens) {
            if (token.endsWith(needle))
                return true;
        }
    }
    return false;
}

// An empty `kind` means that no service rule applied, which leaves the decision to the names and
// the maker.
struct ServiceVerdict {
    std::optional<DeviceKind> kind = std::nullopt;
    std::optional<QString> brand = std::nullopt;
    std::optional<QString> modelName = std::nullopt;
    bool guessed = false;
};

// What the announced DNS-SD services say; the first rule that applies decides.
ServiceVerdict judgeServices(const Device& device, const QSet<QString>& services,
                             const std::optional<QString>& makerName) {
    // A missing model becomes empty text, which contains none of the words below, so a cast device
    // without a model is taken for a TV.
    const QString model = device.model.value_or(QString()).toLower();
    auto has = [&](const char* service) { return services.contains(QLatin1String(service)); };

    // Cast devices differ in kind, so the model decides: "Google Nest Mini" gives a speaker and
    // "Chromecast" a streamer, both branded Google. Any other model gives a TV whose brand is left
    // to later steps.
    if (has("_googlecast._tcp")) {
        ServiceVerdict verdict;
        if (model.contains(QLatin1String("nest")) || model.contains(QLatin1String("home")))
            verdict.kind = DeviceKind::speaker;
        else if (model.contains(QLatin1String("chromecast")))
            verdict.kind = DeviceKind::streamer;
        else
            verdict.kind = DeviceKind::tv;
        if (model.contains(QLatin1String("chromecast")) || model.contains(QLatin1String("google")))
            verdict.brand = QStringLiteral("Google");
        verdict.modelName = device.model;
        return verdict;
    }
    if (containsAny(services, tables::printerServices()))
        return {.kind = DeviceKind::printer, .modelName = device.model};
    if (has("_sonos._tcp"))
        return {.kind = DeviceKind::speaker, .brand = QStringLiteral("Sonos")};
    if (has("_amzn-wplay._tcp"))
        return {.kind = DeviceKind::streamer, .brand = QStringLiteral("Amazon")};
    if (has("_androidtvremote2._tcp"))
        return {.kind = DeviceKind::tv};
    if (containsAny(services, tables::homeServices()))
        return {.kind = DeviceKind::iot};
    // Needs a known maker, so a device with a private address is not judged here and falls through
    // to the checks below.
    if (has("_airplay._tcp") && makerName && tables::tvBrands().contains(*makerName))
        return {.kind = DeviceKind::tv};
    if (containsAny(services, tables::computerServices()))
        return {.kind = DeviceKind::computer};
    // Weak evidence, as other kinds of device play audio this way too. It still counts as a kind,
    // so a name rule cannot replace it afterwards.
    if (has("_spotify-connect._tcp") || has("_raop._tcp"))
        return {.kind = DeviceKind::speaker, .guessed = true};
    return {};
}

// Names and services are not consulted, and the result is never marked as guessed.
DeviceClassification classifyThisComputer(const Device& device, const MachineInfo& machine) {
    DeviceClassification result;
    // The computer's own maker: always Apple where the program began, any maker on Linux.
    const QString maker = shortVendorName(machine.vendor());
    if (!maker.isEmpty())
        result.brand = maker;
    const auto hint = device.model ? modelHint(*device.model) : std::nullopt;
    if (hint)
        result.modelName = hint->label;
    // A battery outweighs the hint's kind. "Mac14,3" hints only at a computer labelled "Mac"; with
    // a battery the kind becomes laptop and the label stays.
    if (machine.hasBattery())
        result.kind = DeviceKind::laptop;
    else
        result.kind = hint ? hint->kind : DeviceKind::computer;
    return result;
}

}  // namespace

DeviceClassification DeviceClassifier::classify(const Device& device) {
    return classify(device, MachineInfo::system());
}

DeviceClassification DeviceClassifier::classify(const Device& device, const MachineInfo& machine) {
    if (device.isThisMac)
        return classifyThisComputer(device, machine);

    std::optional<DeviceKind> kind;
    std::optional<QString> brand;
    std::optional<QString> modelName;
    bool guessed = false;

    // A private address carries no maker's prefix, so `vendor` is ignored for it.
    const bool privateAddress = isPrivateMAC(device.mac);
    std::optional<QString> makerName;
    if (!privateAddress && device.vendor) {
        // An organisation name made only of company suffixes names no maker: an empty brand
        // would show as a blank maker and a display name of " device".
        const QString shortName = shortVendorName(*device.vendor);
        if (!shortName.isEmpty())
            makerName = shortName;
    }

    const QString names = joinedNames(device);
    const QStringList tokenList = nameTokens(names);
    const QSet<QString> tokens(tokenList.cbegin(), tokenList.cend());
    const QSet<QString> services(device.services.cbegin(), device.services.cend());

    const auto hint = device.model ? modelHint(*device.model) : std::nullopt;
    // An Apple model identifier settles all three answers and skips the services. A gateway keeps
    // the router kind but still gets the Apple brand and label.
    if (hint) {
        kind = device.isGateway ? DeviceKind::router : hint->kind;
        brand = QStringLiteral("Apple");
        modelName = hint->label;
    } else if (device.isGateway) {
        // Services are not judged for a gateway, so a router that shares files is not taken for a
        // computer.
        kind = DeviceKind::router;
    } else {
        ServiceVerdict verdict = judgeServices(device, services, makerName);
        kind = verdict.kind;
        brand = std::move(verdict.brand);
        modelName = std::move(verdict.modelName);
        guessed = verdict.guessed;
    }

    // These services point to Apple but not to a kind of device, so only the brand is set.
    if (!brand && (services.contains(QStringLiteral("_companion-link._tcp")) ||
                   services.contains(QStringLiteral("_rdlink._tcp"))))
        brand = QStringLiteral("Apple");

    // Kind and brand are filled separately: a printer known from its services can still take its
    // brand from a name.
    for (const NameRule& rule : tables::nameRules()) {
        if (!ruleMatches(rule, names, tokens))
            continue;
        if (!kind)
            kind = rule.kind;
        if (!brand)
            brand = rule.brand;
        // The first matching rule ends the search even when it leaves a field empty.
        // "android-samsung" stops at "android", which names no brand, and never reaches "samsung".
        break;
    }

    if (makerName) {
        // An Espressif address without other clues gives the brand "Espressif (Wi-Fi chip)" and,
        // through `brandKinds` below, a guessed iot kind.
        if (tables::chipVendors().contains(*makerName)) {
            // A Wi-Fi module's maker says little about the device around it.
            if (!brand)
                brand = *makerName + QStringLiteral(" (Wi-Fi chip)");
        } else {
            // The address's maker outranks a brand read from a name, a service or the model.
            brand = makerName;
        }
        if (!kind) {
            const auto known = tables::brandKinds().constFind(*makerName);
            if (known != tables::brandKinds().cend()) {
                kind = known.value();
                guessed = true;
            } else if (*makerName == QLatin1String("Apple")) {
                kind = DeviceKind::computer;
                guessed = true;
            }
        }
    }

    // Guarantees that `kind` holds a value when it is dereferenced in the return statement.
    if (!kind) {
        // Phones are what randomise their addresses by default.
        if (privateAddress) {
            kind = DeviceKind::phone;
            guessed = true;
        } else {
            kind = DeviceKind::unknown;
        }
    }

    return {*kind, std::move(brand), std::move(modelName), guessed};
}

const QList<DeviceClassifier::NameRule>& DeviceClassifier::nameRules() {
    return tables::nameRules();
}

// "MacBookPro18,1" is lowered and matches the "macbookpro" row. The length check after the loop
// protects the look at the fourth character, so a bare "mac" gives no hint.
std::optional<ModelHint> modelHint(QStringView model) {
    const QString lowered = model.toString().toLower();
    for (const tables::ModelHintRow& row : tables::modelHintRows()) {
        if (lowered.startsWith(row.prefix))
            return row.hint;
    }
    // Newer Macs carry identifiers such as "Mac14,3" that do not say which model they are.
    if (lowered.startsWith(QLatin1String("mac")) && lowered.size() > 3 && lowered[3].isDigit())
        return ModelHint{DeviceKind::computer, QStringLiteral("Mac")};
    return std::nullopt;
}

// `start` marks where the current token began. "Living-Room TV" gives "Living", "Room" and "TV";
// case is kept, so callers that match needles lower the text first.
QStringList nameTokens(QStringView text) {
    QStringList tokens;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // Letters beyond the first plane arrive as surrogate pairs: judge the whole code point.
        const bool pair =
            i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate();
        const char32_t codePoint =
            pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const qsizetype width = pair ? 2 : 1;
        // An unpaired surrogate is neither letter nor digit and therefore splits the text.
        if (!QChar::isLetter(codePoint) && !QChar::isDigit(codePoint)) {
            if (i > start)
                tokens.append(text.mid(start, i - start).toString());
            start = i + width;
        }
        i += width;
    }
    // The last token has no separator behind it to trigger the append in the loop.
    if (i > start)
        tokens.append(text.mid(start, i - start).toString());
    return tokens;
}

QString thisMacModel() {
    return MachineInfo::system().model();
}

bool thisMacHasBattery() {
    return MachineInfo::system().hasBattery();
}

}  // namespace velmora
