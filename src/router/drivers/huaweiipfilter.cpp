// The incoming IP filter of a Huawei gateway: reading its page, sending changes with the page's
// token, and the address operations that block and unblock one IPv4 address. Every change is
// judged by reading the filter again: the gateway's reply to a change says nothing reliable.

#include "router/drivers/huaweirouter.h"

#include "router/drivertoolkit.h"
#include "router/routererror.h"

#include <QUrl>

#include <algorithm>

namespace velmora {

namespace {

const QString filterPagePath = QStringLiteral("/html/bbsp/ipincoming/ipincoming.asp");
const QString filterObject = QStringLiteral("InternetGatewayDevice.X_HW_Security");
const QString ruleListObject = QStringLiteral("InternetGatewayDevice.X_HW_Security.IpFilterIn");

RouterError unexpected(const char* sentence) {
    return RouterError::unexpected(QString::fromUtf8(sentence));
}

bool isBlockRuleFor(const HuaweiRouter::IPFilterRule& rule, const QString& address) {
    return HuaweiRouter::isSingleAddressBlockRule(rule) && rule.sourceStart == address;
}

bool hasBlockRuleFor(const HuaweiRouter::IPFilterState& state, const QString& address) {
    return std::any_of(state.rules.begin(), state.rules.end(),
                       [&](const auto& rule) { return isBlockRuleFor(rule, address); });
}

}  // namespace

QCoro::Task<HuaweiRouter::IPFilterState> HuaweiRouter::readIPFilter() {
    const RouterHTTP::Response page = co_await getPage(filterPagePath);
    checkDataPage(page.status, page.body);
    co_return parseIPFilterPage(page.body);
}

QCoro::Task<int> HuaweiRouter::postFilterChange(QString action, QString object,
                                                RouterForm fields, QString token) {
    fields.prepend({QStringLiteral("x.X_HW_Token"), token});
    QStringList parts;
    for (const auto& [key, value] : fields)
        parts.append(key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    // The gateway checks where a change comes from; its own pages are served over https.
    const QString origin = QStringLiteral("https://") + m_http->host();
    RouterRequest change =
        RouterRequest::post(QStringLiteral("/html/bbsp/ipincoming/") + action +
                            QStringLiteral(".cgi?x=") + encodedRouterValue(object) +
                            QStringLiteral("&RequestFile=html/bbsp/ipincoming/ipincoming.asp"))
            .body(parts.join(u'&'))
            .header(QStringLiteral("Referer"), origin + filterPagePath)
            .header(QStringLiteral("Origin"), origin)
            .timeout(changeTimeout);
    const RouterHTTP::Response reply = co_await m_http->request(std::move(change));
    co_return reply.status;
}

RouterError HuaweiRouter::changeNotShown(int status, const char* sentence) {
    // The gateway said it failed, and the reading agrees: its own word is the better reason.
    if (isServerError(status))
        return serverError(status);
    return unexpected(sentence);
}

QCoro::Task<> HuaweiRouter::blockIP(QString address, QString name) {
    if (!isUsableIPv4(address))
        throw unexpected("This device has no usable IP address right now.");
    IPFilterState state = co_await readIPFilter();
    if (state.policy != 0)
        throw unexpected(
            "The router's IP filter is in White List or ACL mode. Velmora won't change it; switch "
            "it to Black List on the router to block devices from here.");
    const bool adding = !hasBlockRuleFor(state, address);
    int addStatus = 0;
    if (adding) {
        RouterForm fields = {
            {QStringLiteral("x.Protocol"), QStringLiteral("ALL")},
            {QStringLiteral("x.Direction"), QStringLiteral("Upstream")},
            {QStringLiteral("x.Name"), blockRuleName(name)},
            {QStringLiteral("x.SourceIPStart"), address},
        };
        for (const char* unused :
             {"x.SourceIPEnd", "x.DestIPStart", "x.DestIPEnd", "x.LanSideTcpPort",
              "x.LanSideUdpPort", "x.WanSideTcpPort", "x.WanSideUdpPort"})
            fields.append({QString::fromLatin1(unused), QString()});
        const QString add = QStringLiteral("add");
        addStatus = co_await postFilterChange(add, ruleListObject, std::move(fields), state.token);
    }
    // The gateway's answer to a change is never judged: from the first change sent on, it may
    // hold the rule (or the filter switched on) whatever fails next.
    try {
        if (adding) {
            state = co_await readIPFilter();
            if (!hasBlockRuleFor(state, address))
                throw changeNotShown(
                    addStatus, "The router accepted the request but the block rule didn't appear.");
        }
        if (!state.enabled)
            co_await setIPFilterEnabled(true);
    } catch (const RouterError& error) {
        throw error.afterChangeTaken();
    }
}

QCoro::Task<> HuaweiRouter::setIPFilterEnabled(bool on) {
    const IPFilterState before = co_await readIPFilter();
    RouterForm fields = {
        {QStringLiteral("x.IpFilterInRight"), on ? QStringLiteral("1") : QStringLiteral("0")}};
    const QString set = QStringLiteral("set");
    const int status =
        co_await postFilterChange(set, filterObject, std::move(fields), before.token);
    const IPFilterState after = co_await readIPFilter();
    if (after.enabled != on)
        throw changeNotShown(status, on ? "The router didn't switch on its IP filter."
                                        : "The router didn't switch off its IP filter.");
}

QCoro::Task<> HuaweiRouter::unblockIP(QString address) {
    co_await deleteBlockRules(std::move(address), false);
}

QCoro::Task<> HuaweiRouter::deleteBlockRules(QString address, bool ownOnly) {
    const auto deleted = [&](const IPFilterRule& rule) {
        return isBlockRuleFor(rule, address) &&
               (!ownOnly || rule.name.startsWith(blockRuleNamePrefix));
    };
    const IPFilterState state = co_await readIPFilter();
    const QString del = QStringLiteral("del");
    const RouterForm noFields;
    int failedStatus = 0;
    for (const IPFilterRule& rule : state.rules) {
        if (!deleted(rule))
            continue;
        // Each deletion carries the token of a reading of its own.
        const IPFilterState fresh = co_await readIPFilter();
        const int status = co_await postFilterChange(del, rule.domain, noFields, fresh.token);
        if (isServerError(status))
            failedStatus = status;
    }
    const IPFilterState after = co_await readIPFilter();
    if (std::any_of(after.rules.begin(), after.rules.end(), deleted))
        throw changeNotShown(failedStatus, "The router still lists a block rule for this device.");
}

}  // namespace velmora
