/*
 * Browses the local network for DNS-SD services and gathers what they announce under each IPv4
 * address. Starting hands the browser the types of the priority table; each resolved service then
 * comes back through a signal, has its name, model and host name extracted, and is merged into the
 * entry of every IPv4 address it lists. Several services can feed one entry, so the priorities
 * decide whose name stays.
 */
#include "discovery/bonjourdiscovery.h"

#include "model/addresses.h"
#include "model/device.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace velmora {

// A lower number is a better source for a device's name. The table is also the list of types to
// browse, so a row added here widens the browse. The array size must follow the row count: too few
// rows would leave empty ones at the end.
const std::array<ServiceNamePriority, 26> serviceNamePriorities{{
    {"_device-info._tcp.", 0},
    {"_companion-link._tcp.", 1},
    {"_rdlink._tcp.", 2},
    {"_apple-mobdev2._tcp.", 3},
    {"_airplay._tcp.", 4},
    {"_googlecast._tcp.", 4},
    {"_raop._tcp.", 6},
    {"_smb._tcp.", 5},
    {"_workstation._tcp.", 5},
    {"_ssh._tcp.", 7},
    {"_sftp-ssh._tcp.", 7},
    {"_rfb._tcp.", 7},
    {"_ipp._tcp.", 5},
    {"_ipps._tcp.", 5},
    {"_printer._tcp.", 5},
    {"_pdl-datastream._tcp.", 6},
    {"_uscan._tcp.", 6},
    {"_hap._tcp.", 5},
    {"_homekit._tcp.", 5},
    {"_matter._tcp.", 8},
    {"_sonos._tcp.", 5},
    {"_spotify-connect._tcp.", 6},
    {"_amzn-wplay._tcp.", 5},
    {"_androidtvremote2._tcp.", 5},
    // Browsed only for their addresses and types: their names are never used.
    {"_sleep-proxy._udp.", 9},
    {"_http._tcp.", 9},
}};

namespace {

constexpr std::int64_t unknownTypePriority = 9;

// Matches the whole type, closing dot included, so "_ssh._tcp" without it would get 9 instead of
// 7.
std::int64_t namePriority(const QString& type) {
    for (const auto& row : serviceNamePriorities) {
        if (type == QLatin1String(row.type))
            return row.priority;
    }
    return unknownTypePriority;
}

// TXT strings in wire order to key -> value; the first of repeated keys counts, as DNS-SD says.
QHash<QString, QByteArray> txtValues(const QList<QByteArray>& strings) {
    QHash<QString, QByteArray> values;
    for (const QByteArray& string : strings) {
        if (string.isEmpty())
            continue;
        const qsizetype equals = string.indexOf('=');
        // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c". A string without "="
        // is a key with an empty value, and one that starts with "=" has no key and is dropped.
        const QString key = QString::fromUtf8(equals < 0 ? string : string.left(equals));
        if (!key.isEmpty() && !values.contains(key))
            values.insert(key, equals < 0 ? QByteArray() : string.mid(equals + 1));
    }
    return values;
}

// A TXT value counts only as non-empty, valid UTF-8.
std::optional<QString> txtText(const QHash<QString, QByteArray>& values, const QString& key) {
    const auto found = values.constFind(key);
    if (found == values.constEnd() || found->isEmpty())
        return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                     QStringDecoder::Flag::Stateless);
    // Decoding happens in this conversion to QString, so the error flag can be checked only
    // afterwards.
    QString text = decoder(*found);
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;
    return text;
}

QString announcedName(const ResolvedService& service, const QHash<QString, QByteArray>& txt) {
    QString name = txtText(txt, QStringLiteral("fn")).value_or(service.name);
    // AirPlay audio names are "<identifier>@<device name>".
    if (service.type.startsWith(u"_raop")) {
        // Cuts at the first "@", so "A1B2@Me@Home" becomes "Me@Home"; a name without one stays
        // whole.
        const qsizetype at = name.indexOf(u'@');
        if (at >= 0)
            name = name.mid(at + 1);
    }
    if (service.type.startsWith(u"_sleep-proxy") || service.type.startsWith(u"_http"))
        return QString();
    return name;
}

std::optional<QString> announcedModel(const QHash<QString, QByteArray>& txt) {
    // The order is the preference: a key whose value is missing, empty or not valid UTF-8 gives
    // way to the next.
    for (const char* key : {"model", "rpMd", "md", "am", "ty", "usb_MDL"}) {
        if (auto model = txtText(txt, QString::fromLatin1(key)))
            return model;
    }
    return std::nullopt;
}

// Takes one grapheme, so a digit with a combining mark, being longer than one code unit, does not
// count. Fullwidth digits and letters do.
bool isHexDigit(QStringView character) {
    if (character.size() != 1)
        return false;
    const char16_t c = character.front().unicode();
    const auto within = [c](char16_t low, char16_t high) { return c >= low && c <= high; };
    return within(u'0', u'9') || within(u'a', u'f') || within(u'A', u'F') ||
           within(u'\uFF10', u'\uFF19') || within(u'\uFF21', u'\uFF26') ||
           within(u'\uFF41', u'\uFF46');
}

}  // namespace

BonjourDiscovery::BonjourDiscovery(std::unique_ptr<ServiceBrowser> browser, Clock& clock,
                                   QObject* parent)
    : QObject(parent), m_browser(std::move(browser)), m_clock(clock), m_startedAt(distantPast()) {
    connect(m_browser.get(), &ServiceBrowser::resolved, this, &BonjourDiscovery::handleResolved);
}

void BonjourDiscovery::start() {
    // Ends an earlier browse first, so start can be called again; entries already gathered in
    // m_byIP stay.
    stop();
    m_startedAt = m_clock.now();
    QStringList types;
    for (const auto& row : serviceNamePriorities)
        types.append(QString::fromLatin1(row.type));
    m_browser->browse(types, QStringLiteral("local."), resolveTimeout);
}

void BonjourDiscovery::stop() {
    m_browser->stop();
}

void BonjourDiscovery::handleResolved(const ResolvedService& service) {
    QStringList ips;
    for (const QHostAddress& address : service.addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            ips.append(formatIPv4(address.toIPv4Address()));
    }
    // Entries are keyed by IPv4 text, so a service with only IPv6 addresses has nowhere to go.
    if (ips.isEmpty())
        return;

    const std::int64_t priority = namePriority(service.type);
    const auto txt = txtValues(service.txt);
    const QString name = boundedName(announcedName(service, txt));
    const auto model = boundedName(announcedModel(txt));
    const auto hostName = boundedName(service.hostName);
    // The closing dot is dropped only for the stored service list; the priority lookup above needs
    // it.
    const QString serviceType = service.type.endsWith(u'.') ? service.type.chopped(1) : service.type;
    const QDateTime now = m_clock.now();
    // An unusable name blocks only the name: the service type, host name and model are still
    // recorded.
    const bool nameUsable = !name.isEmpty() && !looksLikeHexIdentifier(name);

    for (const QString& ip : ips) {
        BonjourInfo& info = m_byIP[ip];
        info.services.insert(serviceType);
        info.lastSeen = now;
        if (hostName)
            info.hostName = hostName;
        // A better source replaces a name; an equal one never does.
        if (nameUsable && priority < info.namePriority) {
            // Both fields must change together. With a name from "_airplay" (4) stored,
            // "_googlecast" (4) and "_smb" (5) change nothing, while "_companion-link" (1)
            // replaces it and sets the new bar.
            info.friendlyName = name;
            info.namePriority = priority;
        }
        // The first model found stays, except that "_device-info" overrides whatever is there.
        if (model && (!info.model || service.type.startsWith(u"_device-info")))
            info.model = model;
    }
}

bool looksLikeHexIdentifier(QStringView text) {
    constexpr int shortestIdentifier = 16;
    if (text.size() < shortestIdentifier)
        return false;  // fewer code units can never be 16 characters
    // Counts user-visible characters rather than code units, so the length test above is only a
    // quick way out and the real one comes at the end. The finder reads the view's own buffer.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    qsizetype characters = 0;
    qsizetype hexDigits = 0;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        ++characters;
        if (isHexDigit(text.sliced(start, end - start)))
            ++hexDigits;
        start = end;
    }
    // At least 80 % must be hex digits, in whole numbers to avoid rounding: of 16 characters 13
    // are enough (130 >= 128) and 12 are not (120 < 128). A UUID with its four hyphens still
    // matches, 320 >= 288.
    return characters >= shortestIdentifier && hexDigits * 10 >= characters * 8;
}

}  // namespace velmora
