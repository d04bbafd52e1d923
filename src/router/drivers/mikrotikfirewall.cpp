// MikroTikRouter's blocking: one drop rule of our own per device in the firewall's forward chain.

#include "router/drivers/mikrotikrouter.h"

#include "model/addresses.h"
#include "router/drivertoolkit.h"
#include "router/routererror.h"

namespace velmora {

namespace {

const QString filterPath = QStringLiteral("ip/firewall/filter");
const QString ownRulePrefix = QStringLiteral("CV block");
constexpr int longestRuleLabel = 40;

}  // namespace

bool MikroTikRouter::isOwnBlockRule(const QJsonObject& row) {
    return field(row, "comment").value_or(QString()).startsWith(ownRulePrefix) &&
           field(row, "action") == u"drop";
}

QJsonObject MikroTikRouter::blockRule(const QString& mac, const QString& name) {
    return QJsonObject{
        {QStringLiteral("chain"), QStringLiteral("forward")},
        {QStringLiteral("action"), QStringLiteral("drop")},
        {QStringLiteral("src-mac-address"), mac.toUpper()},
        {QStringLiteral("comment"),
         ownRulePrefix + u' ' + leadingCharacters(name, longestRuleLabel)},
    };
}

QCoro::Task<QList<QJsonObject>> MikroTikRouter::ownBlockRules() {
    const QJsonValue reply = co_await restCall(QStringLiteral("GET"), filterPath);
    // Anything but a list of rules says nothing about our rules: reading it as "none" would drop
    // the user's block records and make an unblock succeed without lifting anything.
    const auto rows = rowsOf(reply);
    if (!rows)
        throw RouterError::unexpected(
            QStringLiteral("The MikroTik didn't return its firewall rules."));
    QList<QJsonObject> own;
    for (const QJsonObject& row : *rows)
        if (isOwnBlockRule(row))
            own.append(row);
    co_return own;
}

QCoro::Task<QSet<QString>> MikroTikRouter::blockedMACs() {
    const QList<QJsonObject> rules = co_await ownBlockRules();
    QSet<QString> blocked;
    for (const QJsonObject& rule : rules) {
        // Compared as text: a JSON true reads "1" and the rule counts as active.
        if (field(rule, "disabled") == u"true")
            continue;
        if (const auto mac = normalizeMAC(field(rule, "src-mac-address").value_or(QString())))
            blocked.insert(*mac);
    }
    co_return blocked;
}

QCoro::Task<> MikroTikRouter::block(QString mac, QString name) {
    const QSet<QString> blocked = co_await blockedMACs();
    if (blocked.contains(mac))
        co_return;
    QJsonObject rule = blockRule(mac, name);

    // Ahead of the forward chain, so no accept rule of the user's lets the device through. The
    // router's own id is passed back as it was read.
    const QJsonValue filter = co_await restCall(QStringLiteral("GET"), filterPath);
    for (const QJsonObject& row : rowsOf(filter).value_or(QList<QJsonObject>())) {
        if (field(row, "chain") != u"forward")
            continue;
        if (const auto anchor = field(row, ".id"))
            rule.insert(QStringLiteral("place-before"), *anchor);
        break;
    }
    QCoro::Task<QJsonValue> put = restCall(QStringLiteral("PUT"), filterPath, std::move(rule));
    const std::optional<RouterError> lostReply = co_await replyMayBeLost(std::move(put));

    // The router took the rule: a list that does not show it yet (some lag a read behind), or
    // cannot be read, says nothing against the rule standing.
    try {
        const QSet<QString> readBack = co_await blockedMACs();
        if (!readBack.contains(mac)) {
            if (lostReply)
                throw *lostReply;
            throw RouterError::unexpected(
                QStringLiteral("The MikroTik accepted the rule but it didn't appear."));
        }
    } catch (const RouterError& error) {
        throw error.afterChangeTaken();
    }
}

QCoro::Task<> MikroTikRouter::unblock(QString mac) {
    const QList<QJsonObject> rules = co_await ownBlockRules();
    // Every rule of ours for the device, disabled ones too, so one unblock undoes any number of
    // blocks. The id is the router's text and goes in as one segment, so a "/" or ".." in it
    // can't make a request name another rule; a rule whose id can't be one is refused before
    // anything is deleted, never passed over as if it were gone.
    QStringList rulePaths;
    for (const QJsonObject& rule : rules) {
        if (normalizeMAC(field(rule, "src-mac-address").value_or(QString())) != mac)
            continue;
        const std::optional<QString> segment = pathSegment(field(rule, ".id").value_or(QString()));
        if (!segment)
            throw RouterError::unexpected(
                QStringLiteral("The MikroTik lists a block rule with an id that can't be deleted."));
        rulePaths.append(filterPath + u'/' + *segment);
    }
    for (const QString& rulePath : rulePaths)
        co_await restCall(QStringLiteral("DELETE"), rulePath);
}

}  // namespace velmora
