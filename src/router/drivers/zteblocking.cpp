/*
 * Blocks and unblocks devices through the MAC filter of a ZTE gateway, which it reads from two
 * feeds: the filter's global settings and its rule list. A device counts as blocked when the
 * filter is on, its target is discardTarget and a rule whose type contains Route has its MAC as
 * source. Changes go through postChange, which loads the filter page for a new token, posts the
 * body with its digest and throws if the reply is a refusal. block and unblock then read the rules
 * again, since that list, not the reply, decides whether the change took hold.
 */
#include "router/drivers/zterouter.h"

#include "model/addresses.h"
#include "router/drivercrypto.h"
#include "router/drivertoolkit.h"

#include <QUrl>

#include <algorithm>

namespace velmora {

namespace {

const QString filterPage = QStringLiteral("filterCriteria");
const QString settingsFeed = QStringLiteral("firewall_filterglobal_m.lua");
const QString rulesFeed = QStringLiteral("firewall_macfilter_m.lua");
const QString routeType = QStringLiteral("Route");
const QString applyAction = QStringLiteral("Apply");
const QString deleteAction = QStringLiteral("Delete");

// The settings' parameters, in the order a change sends them.
const QString settingsInstID = QStringLiteral("OBJ_FWBASE_ID._OBJ_InstID");
const QString settingsMacEnable = QStringLiteral("OBJ_FWBASE_ID.MacFilterEnable");
const QString settingsMacTarget = QStringLiteral("OBJ_FWBASE_ID.MacFilterTarget");
const QString settingsUrlEnable = QStringLiteral("OBJ_FWBASE_ID.UrlFilterEnable");
const QString settingsUrlTarget = QStringLiteral("OBJ_FWBASE_ID.UrlFilterTarget");

const QString rulePrefix = QStringLiteral("OBJ_MACFILTER_ID.");

bool isBlockRuleOf(const ZTERouter::MacRule& rule, const QString& mac) {
    // The MAC is compared as text with the form normalizeMAC gave in parseMacRules, so callers
    // must pass it in that form. The type only has to contain Route: a rule naming Route along
    // with another kind would match as well.
    return rule.src == mac && rule.type.contains(routeType);
}

bool hasBlockRule(const QList<ZTERouter::MacRule>& rules, const QString& mac) {
    return std::any_of(rules.begin(), rules.end(),
                       [&](const ZTERouter::MacRule& rule) { return isBlockRuleOf(rule, mac); });
}

RouterForm settingsFields(const ZTERouter::FilterGlobals& globals, bool enabled,
                          const QString& macTarget) {
    // All five settings are sent although only the MAC filter's switch and target can differ from
    // what was read; the URL filter's two go back unchanged.
    return {{settingsInstID, globals.instID},
            {settingsMacEnable, enabled ? QStringLiteral("1") : QStringLiteral("0")},
            {settingsMacTarget, macTarget},
            {settingsUrlEnable, globals.urlEnabled},
            {settingsUrlTarget, globals.urlTarget}};
}

RouterForm newRuleFields(const QString& mac, const QString& ruleName) {
    return {{rulePrefix + QStringLiteral("_OBJ_InstID"), QStringLiteral("-1")},
            {rulePrefix + QStringLiteral("Name"), ruleName},
            {rulePrefix + QStringLiteral("Type"), routeType},
            {rulePrefix + QStringLiteral("Protocol"), QStringLiteral("ALL")},
            {rulePrefix + QStringLiteral("SrcMacAddr"), mac}};
}

RouterForm deletedRuleFields(const ZTERouter::MacRule& rule) {
    RouterForm fields = {{rulePrefix + QStringLiteral("_OBJ_InstID"), rule.instID},
                         {rulePrefix + QStringLiteral("Name"), rule.name},
                         {rulePrefix + QStringLiteral("Type"), rule.type},
                         {rulePrefix + QStringLiteral("Protocol"), rule.proto},
                         {rulePrefix + QStringLiteral("SrcMacAddr"), rule.src}};
    // The gateway wants a destination for every rule kind but its routing block.
    if (rule.type != routeType)
        fields.append({rulePrefix + QStringLiteral("DstMacAddr"),
                       rule.dst.isEmpty() ? QStringLiteral(":::::") : rule.dst});
    return fields;
}

QString firstCapture(const QString& pattern, const QString& text) {
    const QStringList captures = regexCaptures(pattern, text);
    return captures.isEmpty() ? QString() : captures.first();
}

}  // namespace

QString ZTERouter::blockRuleName(const QString& name) {
    QString kept;
    for (const char32_t scalar : name.toUcs4()) {
        const bool isASCIIWord =
            scalar <= 127 &&
            (QChar::isLetterOrNumber(scalar) || scalar == U'-' || scalar == U'_' || scalar == U'.');
        if (isASCIIWord)
            kept += QChar(static_cast<char16_t>(scalar));
    }
    // A name with nothing left, such as one written in Cyrillic, becomes "CV device".
    if (kept.isEmpty())
        kept = QStringLiteral("device");
    // Ten characters leave seven for the name: "Anna's iPhone" is reduced to "AnnasiPhone" and
    // ends as "CV AnnasiP". Two devices can share a rule name this way, which is harmless to the
    // lookups here because they go by MAC.
    return (QStringLiteral("CV ") + kept).left(10);
}

std::optional<QString> ZTERouter::parsePostToken(const QString& page) {
    // The page writes the token as \x escapes with two hex digits for each byte: \x41\x62 is read
    // as "Ab". When the page holds several tokens, the last one is used.
    const QStringList tokens =
        regexCaptures(QStringLiteral(R"re(_sessionTmpToken = "((?:\\x[0-9a-fA-F]{2})+)")re"), page);
    if (tokens.isEmpty())
        return std::nullopt;
    QByteArray bytes;
    for (const QString& piece : tokens.last().split(QStringLiteral("\\x"), Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint byte = piece.toUInt(&ok, 16);
        if (ok && byte <= 0xFF)
            bytes.append(static_cast<char>(byte));
    }
    if (bytes.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

QString ZTERouter::macRuleField(const QString& parameter, const zte::Instance& instance) {
    // The prefixed name wins when an instance has both spellings; with neither, the result is an
    // empty string.
    if (const auto prefixed = instance.constFind(rulePrefix + parameter);
        prefixed != instance.constEnd())
        return *prefixed;
    return instance.value(parameter);
}

std::optional<ZTERouter::FilterGlobals> ZTERouter::parseFilterGlobals(const QString& feed) {
    const QList<zte::Instance> instances = zte::parseInstances(feed);
    if (instances.isEmpty())
        return std::nullopt;
    // Only the first instance is read. A setting it lacks becomes an empty string, and the filter
    // counts as on only for exactly "1".
    const zte::Instance& first = instances.first();
    return FilterGlobals{first.value(settingsInstID),
                         first.value(settingsMacEnable) == QLatin1String("1"),
                         first.value(settingsMacTarget), first.value(settingsUrlEnable),
                         first.value(settingsUrlTarget)};
}

std::optional<QList<ZTERouter::MacRule>> ZTERouter::parseMacRules(const QString& feed) {
    // Anything but the feed itself would read as a list without our rules, and the monitor would
    // then forget timed blocks the router still holds.
    if (!zte::isSuccessfulFeed(feed))
        return std::nullopt;
    // From here on an empty list means a readable feed without usable rules, which callers can
    // tell from the nullopt of an unreadable one. A rule whose source MAC can't be normalized is
    // left out, as it can't be matched to a device.
    const QList<zte::Instance> instances = zte::parseInstances(feed);
    QList<MacRule> rules;
    for (const zte::Instance& instance : instances) {
        const auto src = normalizeMAC(macRuleField(QStringLiteral("SrcMacAddr"), instance));
        if (!src)
            continue;
        rules.append({macRuleField(QStringLiteral("_OBJ_InstID"), instance),
                      macRuleField(QStringLiteral("Name"), instance),
                      macRuleField(QStringLiteral("Type"), instance),
                      macRuleField(QStringLiteral("Protocol"), instance), *src,
                      macRuleField(QStringLiteral("DstMacAddr"), instance)});
    }
    return rules;
}

QString ZTERouter::changeBody(const QString& action, const RouterForm& fields,
                              const QString& token) {
    // Fields keep their order. Values are percent-encoded while names and the token go in as they
    // are: the rule name "CV tv" is sent as "CV%20tv", and the characters !*'() stay unescaped.
    QString body = QStringLiteral("IF_ACTION=") + action;
    for (const auto& [name, value] : fields)
        body += u'&' + name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value, "!*'()"));
    return body + QStringLiteral("&_sessionTOKEN=") + token;
}

std::optional<RouterError> ZTERouter::changeReplyError(const QString& reply) {
    const QString error = firstCapture(QStringLiteral("<IF_ERRORSTR>(.*?)</IF_ERRORSTR>"), reply);
    const QString parameter =
        firstCapture(QStringLiteral("<IF_ERRORPARAM>(.*?)</IF_ERRORPARAM>"), reply);
    // An ended session is picked out before the general refusal, so the caller gets sessionExpired
    // and not a refusal text.
    if (error == zte::sessionTimeoutText)
        return RouterError::sessionExpired();
    if (error == QLatin1String("SUCC"))
        return std::nullopt;
    // An error "Failed" with the parameter "Name" gives "The router refused the change (Failed,
    // Name).". A reply with no error element, or an empty one, gives "no reply".
    QString reason = error.isEmpty() ? QStringLiteral("no reply") : error;
    if (!parameter.isEmpty() && parameter != QLatin1String("SUCC"))
        reason += QStringLiteral(", ") + parameter;
    return RouterError::unexpected(QStringLiteral("The router refused the change (") + reason +
                                   QStringLiteral(")."));
}

QCoro::Task<ZTERouter::FilterGlobals> ZTERouter::readFilterGlobals() {
    co_return co_await readFilterGlobals(Purpose::reading);
}

QCoro::Task<QList<ZTERouter::MacRule>> ZTERouter::readMacRules() {
    co_return co_await readMacRules(Purpose::reading);
}

QCoro::Task<ZTERouter::FilterGlobals> ZTERouter::readFilterGlobals(Purpose purpose) {
    const std::optional<QString> view = filterPage;
    const QString feed = co_await loadData(view, settingsFeed);
    // Only a change reports the ended session as sessionExpired. A reading goes on to the parser,
    // which finds no instance in a bare timeout text and so ends in the unexpected error below.
    if (purpose == Purpose::changing && feed.contains(zte::sessionTimeoutText))
        throw RouterError::sessionExpired();
    const auto globals = parseFilterGlobals(feed);
    if (!globals)
        throw RouterError::unexpected(
            QStringLiteral("Couldn't read the router's filter settings."));
    co_return *globals;
}

QCoro::Task<QList<ZTERouter::MacRule>> ZTERouter::readMacRules(Purpose purpose) {
    const std::optional<QString> view = filterPage;
    const QString feed = co_await loadData(view, rulesFeed);
    // An ended session fails both purposes, but with different errors: a change gets
    // sessionExpired, a reading gets unexpected. The test comes before parsing, which would turn
    // the same text into a message about unreadable rules.
    if (feed.contains(zte::sessionTimeoutText)) {
        if (purpose == Purpose::changing)
            throw RouterError::sessionExpired();
        throw RouterError::unexpected(QStringLiteral("The router ended the session."));
    }
    const auto rules = parseMacRules(feed);
    if (!rules)
        throw RouterError::unexpected(
            QStringLiteral("Couldn't read the router's MAC filter rules."));
    co_return *rules;
}

// Only changes need the token, so an ended session here is always the change's sessionExpired.
QCoro::Task<> ZTERouter::refreshPostToken() {
    const RouterHTTP::Response page = co_await send(RouterRequest::get(menuPagePath(filterPage)));
    if (page.body.contains(zte::sessionTimeoutText))
        throw RouterError::sessionExpired();
    const auto token = parsePostToken(page.body);
    if (!token)
        throw RouterError::unexpected(QStringLiteral("Couldn't find the router's page token."));
    m_postToken = *token;
}

QCoro::Task<> ZTERouter::postChange(QString data, QString action, RouterForm fields) {
    co_await refreshPostToken();
    // The digest is taken over the exact text that is sent, token included, so the body must be
    // complete before the Check header is made and must not change after it.
    const QString body = changeBody(action, fields, m_postToken);
    RouterRequest post = RouterRequest::post(QStringLiteral("/?_type=menuData&_tag=") + data);
    post.body(body)
        .header(QStringLiteral("Check"), sha256Hex(body))
        .header(QStringLiteral("X-Requested-With"), QStringLiteral("XMLHttpRequest"));
    const RouterHTTP::Response reply = co_await send(std::move(post));
    if (const auto error = changeReplyError(reply.body))
        throw *error;
}

QCoro::Task<QSet<QString>> ZTERouter::blockedMACs() {
    const FilterGlobals globals = co_await readFilterGlobals(Purpose::reading);
    QSet<QString> blocked;
    // Rules count as blocks only while the filter is on with discardTarget. Otherwise the set is
    // empty and the rule list isn't loaded at all.
    if (!globals.macEnabled || globals.macTarget != discardTarget)
        co_return blocked;
    const QList<MacRule> rules = co_await readMacRules(Purpose::reading);
    for (const MacRule& rule : rules)
        if (rule.type.contains(routeType))
            blocked.insert(rule.src);
    co_return blocked;
}

QCoro::Task<> ZTERouter::block(QString mac, QString name) {
    // postChange fetches a token of its own for each post. This earlier fetch makes an ended
    // session fail as sessionExpired before any setting is read or changed.
    co_await refreshPostToken();
    const FilterGlobals globals = co_await readFilterGlobals(Purpose::changing);
    if (globals.macEnabled && globals.macTarget != discardTarget)
        throw RouterError::unexpected(QStringLiteral(
            "The router's MAC filter is set to \"White List\" mode. Velmora won't change it; "
            "switch it to Black List on the router to block devices from here."));
    if (!globals.macEnabled) {
        // Only a filter that is off gets here, so its target is set together with the switch, and
        // whatever target it held while off is overwritten.
        const RouterForm switchOn = settingsFields(globals, true, discardTarget);
        co_await postChange(settingsFeed, applyAction, switchOn);
    }

    const QList<MacRule> rules = co_await readMacRules(Purpose::changing);
    if (hasBlockRule(rules, mac))
        co_return;
    const RouterForm rule = newRuleFields(mac, blockRuleName(name));
    QCoro::Task<> post = postChange(rulesFeed, applyAction, rule);
    // An error returned here is held back, not thrown: the gateway may have added the rule
    // although its reply was lost, and the reading below settles it.
    const std::optional<RouterError> lostReply = co_await replyMayBeLost(std::move(post));

    // Only a routing block of this MAC confirms the change: an older rule of another kind for
    // the same device would otherwise pass for a block that never appeared. The gateway took
    // the rule, so whatever fails from here, it may hold it.
    try {
        const QList<MacRule> after = co_await readMacRules(Purpose::changing);
        if (!hasBlockRule(after, mac)) {
            if (lostReply)
                throw *lostReply;
            throw RouterError::unexpected(QStringLiteral(
                "The router accepted the request but the block rule didn't appear."));
        }
    } catch (const RouterError& error) {
        throw error.afterChangeTaken();
    }
}

QCoro::Task<> ZTERouter::unblock(QString mac) {
    co_await refreshPostToken();
    // The loop walks this one copy of the list while the rules are being deleted, and each
    // deletion names its rule by the id read here.
    const QList<MacRule> rules = co_await readMacRules(Purpose::changing);
    // The user's own rules of other kinds for the device are not ours to remove.
    std::optional<RouterError> lostReply;
    for (const MacRule& rule : rules) {
        if (!isBlockRuleOf(rule, mac))
            continue;
        const RouterForm fields = deletedRuleFields(rule);
        QCoro::Task<> post = postChange(rulesFeed, deleteAction, fields);
        // A lost reply doesn't stop the loop, so the remaining rules are still deleted; only the
        // last such error is kept.
        if (std::optional<RouterError> lost = co_await replyMayBeLost(std::move(post)))
            lostReply = std::move(lost);
    }
    // This reading decides the result, even when no rule matched and nothing was posted. Once the
    // block rules are gone, a lost reply no longer matters and the call succeeds.
    const QList<MacRule> after = co_await readMacRules(Purpose::changing);
    if (hasBlockRule(after, mac)) {
        if (lostReply)
            throw *lostReply;
        throw RouterError::unexpected(
            QStringLiteral("The router still lists a block rule for this device."));
    }
}

QCoro::Task<> ZTERouter::setMacFilter(bool enabled, FilterGlobals globals) {
    co_await refreshPostToken();
    // The target stays as given, so only the switch changes. Every setting is written from
    // globals, so an outdated copy would put old values back.
    const RouterForm fields = settingsFields(globals, enabled, globals.macTarget);
    co_await postChange(settingsFeed, applyAction, fields);
}

}  // namespace velmora
