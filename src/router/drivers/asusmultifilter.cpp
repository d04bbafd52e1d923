/*
 * Reads a router's parental-control lists, works out which MACs they block, and blocks or unblocks
 * one device by rewriting the lists whole. Both changes take the same path: read the lists, edit
 * the copy in memory, post it, wait for the firewall, then read again and judge success by that
 * second reading. The per-device lists are parallel, so parsing brings them to the length of the
 * MAC list, and an edit adds or removes at the same index in each. MACs passed in must already be
 * canonical, because they are compared with normalised ones.
 */
#include "router/drivers/asusmultifilter.h"

#include "model/addresses.h"
#include "router/drivers/asusrouter.h"
#include "router/drivertoolkit.h"
#include "router/routererror.h"

#include <chrono>

namespace velmora {

using namespace std::chrono_literals;

namespace {

constexpr auto applyTimeout = 30s;
// The router restarts its firewall after an apply; the lists read back earlier are stale.
constexpr auto firewallRestartPause = 2s;
constexpr int longestDeviceName = 32;

const char* const multiFilterKeys[] = {multiFilterAll, multiFilterEnable, multiFilterMAC,
                                       multiFilterDeviceName, multiFilterDaytime};

// Empty items are kept, since an item's position is what ties it to its MAC: "A>>C" gives three
// items, the middle one empty. A missing text gives an empty list.
QStringList splitList(const std::optional<QString>& text) {
    return text ? text->split(u'>') : QStringList();
}

// With "0" as padding and a count of 3, ["2"] becomes ["2", "0", "0"]; with a count of 1, ["2",
// "0"] becomes ["2"].
QStringList alignedTo(QStringList items, qsizetype count, const QString& padding) {
    while (items.size() < count)
        items.append(padding);
    return items.first(count);
}

QString joined(const QStringList& items) {
    return items.join(u'>');
}

}  // namespace

QString multiFilterHook() {
    QStringList queries;
    for (const char* key : multiFilterKeys)
        queries.append(QStringLiteral("nvram_get(%1)").arg(QLatin1String(key)));
    return queries.join(u';');
}

std::optional<MultiFilterLists> parseMultiFilter(const QJsonObject& reply) {
    for (const char* key :
         {multiFilterAll, multiFilterEnable, multiFilterMAC, multiFilterDeviceName})
        if (!reply.contains(QLatin1String(key)))
            return std::nullopt;
    const auto text = [&](const char* key) { return jsonString(reply.value(QLatin1String(key))); };
    MultiFilterLists lists;
    lists.macs = splitList(text(multiFilterMAC));
    // The MAC list sets the length, so it is split first; an entry without a mode is padded to
    // "0", which does not count as blocked.
    const qsizetype count = lists.macs.size();
    lists.enables = alignedTo(splitList(text(multiFilterEnable)), count, QStringLiteral("0"));
    lists.names = alignedTo(splitList(text(multiFilterDeviceName)), count, QString());
    // An absent schedule setting stays absent, so applyMultiFilter() does not send it to a router
    // that didn't report it.
    if (reply.contains(QLatin1String(multiFilterDaytime)))
        lists.daytimes = alignedTo(splitList(text(multiFilterDaytime)), count,
                                   QLatin1String(defaultMultiFilterSchedule));
    lists.all = text(multiFilterAll).value_or(QStringLiteral("0"));
    return lists;
}

QSet<QString> multiFilterBlockedMACs(const MultiFilterLists& lists) {
    QSet<QString> blocked;
    if (lists.all != u"1")
        return blocked;
    // `enables` is indexed without a check, so the lists must be aligned as parseMultiFilter()
    // leaves them. A MAC that does not normalise is passed over, and repeated ones fall together
    // in the set.
    for (qsizetype i = 0; i < lists.macs.size(); ++i)
        if (lists.enables[i] == u"2")
            if (const auto mac = normalizeMAC(lists.macs[i]))
                blocked.insert(*mac);
    return blocked;
}

std::optional<qsizetype> multiFilterEntry(const MultiFilterLists& lists, const QString& mac) {
    for (qsizetype i = 0; i < lists.macs.size(); ++i)
        if (normalizeMAC(lists.macs[i]) == mac)
            return i;
    return std::nullopt;
}

MultiFilterLists withBlockedDevice(MultiFilterLists lists, const QString& mac,
                                   const QString& name) {
    if (const auto entry = multiFilterEntry(lists, mac)) {
        // The entry keeps its stored MAC, name and schedule; only its mode changes.
        lists.enables[*entry] = QStringLiteral("2");
    } else {
        // "<" and ">" are the lists' own separators.
        QString label = name;
        label.remove(u'<').remove(u'>');
        lists.macs.append(mac.toUpper());
        lists.enables.append(QStringLiteral("2"));
        lists.names.append(leadingCharacters(label, longestDeviceName));
        if (lists.daytimes)
            lists.daytimes->append(QLatin1String(defaultMultiFilterSchedule));
    }
    // Filtering is switched on with the block, or the mode "2" would not count.
    lists.all = QStringLiteral("1");
    return lists;
}

QCoro::Task<MultiFilterLists> ASUSRouter::readMultiFilter() {
    const QJsonObject reply = co_await appGet(multiFilterHook());
    auto lists = parseMultiFilter(reply);
    if (!lists)
        throw RouterError::unexpected(
            QStringLiteral("The router didn't return its parental-control lists."));
    co_return std::move(*lists);
}

// The lists replace what the router holds, so they must come from a fresh reading. They are taken
// by value so that the coroutine owns them while suspended.
QCoro::Task<> ASUSRouter::applyMultiFilter(MultiFilterLists lists) {
    RouterForm form = {{QStringLiteral("action_mode"), QStringLiteral("apply")},
                       {QStringLiteral("rc_service"), QStringLiteral("restart_firewall")},
                       {QLatin1String(multiFilterAll), lists.all},
                       {QLatin1String(multiFilterEnable), joined(lists.enables)},
                       {QLatin1String(multiFilterMAC), joined(lists.macs)},
                       {QLatin1String(multiFilterDeviceName), joined(lists.names)}};
    if (lists.daytimes)
        form.append({QLatin1String(multiFilterDaytime), joined(*lists.daytimes)});
    RouterRequest apply = RouterRequest::post(QStringLiteral("/applyapp.cgi"))
                              .form(std::move(form))
                              .header(QStringLiteral("User-Agent"), appUserAgent)
                              .timeout(applyTimeout);
    // Whatever the router answers, only the read-back tells whether the change took.
    co_await m_http->request(std::move(apply));
    co_await m_clock.sleep(firewallRestartPause);
}

QCoro::Task<QSet<QString>> ASUSRouter::blockedMACs() {
    const MultiFilterLists lists = co_await readMultiFilter();
    co_return multiFilterBlockedMACs(lists);
}

QCoro::Task<> ASUSRouter::block(QString mac, QString name) {
    const MultiFilterLists lists = co_await readMultiFilter();
    MultiFilterLists changed = withBlockedDevice(lists, mac, name);
    QCoro::Task<> apply = applyMultiFilter(std::move(changed));
    // A lost answer is held back, not thrown at once: if the read-back shows the block, the error
    // is dropped; if not, it is thrown in place of the general message.
    const std::optional<RouterError> lostReply = co_await replyMayBeLost(std::move(apply));
    // The apply went out and its answer is never judged: whatever fails from here, the router
    // may have taken the block.
    try {
        const QSet<QString> blocked = co_await blockedMACs();
        if (!blocked.contains(mac)) {
            if (lostReply)
                throw *lostReply;
            throw RouterError::unexpected(QStringLiteral(
                "The router accepted the request but the block didn't take effect."));
        }
    } catch (const RouterError& error) {
        throw error.afterChangeTaken();
    }
}

QCoro::Task<> ASUSRouter::unblock(QString mac) {
    MultiFilterLists lists = co_await readMultiFilter();
    const auto entry = multiFilterEntry(lists, mac);
    // Without an entry there is nothing to lift, so nothing is posted and the firewall is not
    // restarted.
    if (!entry)
        co_return;
    // Leaving one list out would shift later modes, names or schedules onto the wrong MACs: with
    // A, B, C and entry 1, C moves to index 1 in each.
    lists.macs.removeAt(*entry);
    lists.enables.removeAt(*entry);
    lists.names.removeAt(*entry);
    if (lists.daytimes)
        lists.daytimes->removeAt(*entry);
    QCoro::Task<> apply = applyMultiFilter(std::move(lists));
    const std::optional<RouterError> lostReply = co_await replyMayBeLost(std::move(apply));
    const QSet<QString> blocked = co_await blockedMACs();
    if (blocked.contains(mac)) {
        if (lostReply)
            throw *lostReply;
        throw RouterError::unexpected(
            QStringLiteral("The router still lists a block for this device."));
    }
}

}  // namespace velmora
