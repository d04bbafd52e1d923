// The IP filter page and the LAN device list of a Huawei gateway read into records, and the
// tests every blocking decision rests on.

#include "router/drivers/huaweirouter.h"

#include "model/addresses.h"
#include "router/drivertoolkit.h"
#include "router/routererror.h"

#include <algorithm>

namespace velmora {

namespace {

const QString objectPrefix = QStringLiteral("InternetGatewayDevice");
const QString tokenPattern =
    QStringLiteral(R"re(name="onttoken"\s+id="hwonttoken"\s+value="([0-9A-Fa-f]+)")re");
constexpr qsizetype ruleNameLength = 20;

RouterError unreadable(const char* sentence) {
    return RouterError::unexpected(QString::fromUtf8(sentence));
}

}  // namespace

bool HuaweiRouter::isSingleAddressBlockRule(const IPFilterRule& rule) {
    return rule.direction.toLower() == u"upstream" && rule.proto.toUpper() == u"ALL" &&
           !rule.sourceStart.isEmpty() &&
           (rule.sourceEnd.isEmpty() || rule.sourceEnd == rule.sourceStart);
}

HuaweiRouter::IPFilterState HuaweiRouter::parseIPFilterPage(const QString& page) {
    const QList<QStringList> settings = constructorArguments(QStringLiteral("stPortFilter"), page);
    const auto global =
        std::find_if(settings.begin(), settings.end(), [](const QStringList& entry) {
            return entry.size() >= 3 && entry[0].startsWith(objectPrefix);
        });
    if (global == settings.end())
        throw unreadable("Couldn't read the router's IP filter settings.");
    // A page without a token fails as a whole, so a returned state always carries one.
    const QStringList tokens = regexCaptures(tokenPattern, page);
    if (tokens.isEmpty())
        throw unreadable("Couldn't find the router's page token.");

    IPFilterState state;
    state.domain = (*global)[0];
    state.enabled = (*global)[1] == u"1";
    // A policy that isn't a number becomes 0, the value for which blockedIPs() reports addresses.
    state.policy = signedDecimal((*global)[2]).value_or(0);
    state.token = tokens.first();
    for (const QStringList& entry : constructorArguments(QStringLiteral("stFilterIn"), page)) {
        // The highest index read below is 13, hence at least 14 arguments. A shorter entry is
        // skipped without failing the page.
        if (entry.size() < 14 || !entry[0].startsWith(objectPrefix))
            continue;
        // The values are matched to the record's members by position, so their order here must
        // follow the declaration.
        state.rules.append(
            IPFilterRule{entry[0], entry[13], entry[2], entry[3], entry[4], entry[5]});
    }
    return state;
}

QSet<QString> HuaweiRouter::blockedIPs(const IPFilterState& state) {
    QSet<QString> addresses;
    // Rules listed while the filter is off, or under another policy, block nobody here: the set is
    // empty.
    if (!state.enabled || state.policy != 0)
        return addresses;
    for (const IPFilterRule& rule : state.rules)
        if (isSingleAddressBlockRule(rule))
            addresses.insert(rule.sourceStart);
    return addresses;
}

bool HuaweiRouter::isUsableIPv4(const QString& text) {
    QList<qint64> numbers;
    for (const QStringView piece : QStringView(text).split(u'.'))
        if (const auto number = signedDecimal(piece))
            numbers.append(*number);
    return numbers.size() == 4 &&
           std::all_of(numbers.begin(), numbers.end(),
                       [](qint64 number) { return number >= 0 && number <= 255; }) &&
           text != u"0.0.0.0";
}

QString HuaweiRouter::blockRuleName(const QString& deviceName) {
    QString kept;
    // "Kid's iPad 2" becomes "KidsiPad2". Only ASCII gets through, so the narrowing cast loses
    // nothing.
    for (const char32_t scalar : deviceName.toUcs4()) {
        const bool asciiLetterOrDigit = (scalar >= U'a' && scalar <= U'z') ||
                                        (scalar >= U'A' && scalar <= U'Z') ||
                                        (scalar >= U'0' && scalar <= U'9');
        if (asciiLetterOrDigit || scalar == U'-' || scalar == U'_' || scalar == U'.')
            kept += QChar(static_cast<char16_t>(scalar));
    }
    if (kept.isEmpty())
        kept = QStringLiteral("device");
    // The prefix counts towards the 20 characters and stands first, so a long device name loses
    // its end. The blocking code recognises the app's own rules by that prefix.
    return (blockRuleNamePrefix + kept).left(ruleNameLength);
}

QList<HuaweiRouter::DeviceEntry> HuaweiRouter::parseLanDevices(const QString& page) {
    QList<DeviceEntry> devices;
    QSet<QString> seen;
    for (const QStringList& list : userDeviceEntries(page)) {
        if (list.size() < 7)
            continue;
        const std::optional<QString> mac = normalizeMAC(list[2]);
        // The first entry for a MAC wins; later ones are ignored, whatever address or online state
        // they show.
        if (!mac || seen.contains(*mac))
            continue;
        seen.insert(*mac);
        DeviceEntry device;
        device.mac = *mac;
        // A device without a usable address stays in the list, so it is still found by MAC but
        // owns no address.
        if (isUsableIPv4(list[1]))
            device.ip = list[1];
        device.online = list[6].toLower() == u"online";
        devices.append(device);
    }
    return devices;
}

}  // namespace velmora
