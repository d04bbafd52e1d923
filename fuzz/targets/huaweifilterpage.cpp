// The IP filter page and the LAN device list of a Huawei gateway, read for blocking.

#include "fuzztarget.h"

#include "model/addresses.h"
#include "router/drivers/huaweirouter.h"
#include "router/routererror.h"

#include <QSet>

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QString page = QString::fromUtf8(fuzz::bytes(data, size));

    try {
        const HuaweiRouter::IPFilterState state = HuaweiRouter::parseIPFilterPage(page);
        VELMORA_FUZZ_CHECK(!state.token.isEmpty(), page);
        QSet<QString> ruleSources;
        for (const HuaweiRouter::IPFilterRule& rule : state.rules)
            if (HuaweiRouter::isSingleAddressBlockRule(rule))
                ruleSources.insert(rule.sourceStart);
        for (const QString& address : HuaweiRouter::blockedIPs(state))
            VELMORA_FUZZ_CHECK(ruleSources.contains(address), address);
    } catch (const RouterError&) {
        // Not a filter page the driver can change: reported to the user.
    }

    QSet<QString> macs;
    for (const HuaweiRouter::DeviceEntry& device : HuaweiRouter::parseLanDevices(page)) {
        VELMORA_FUZZ_CHECK(normalizeMAC(device.mac) == device.mac, device.mac);
        VELMORA_FUZZ_CHECK(!macs.contains(device.mac), device.mac);
        macs.insert(device.mac);
        if (device.ip)
            VELMORA_FUZZ_CHECK(HuaweiRouter::isUsableIPv4(*device.ip), *device.ip);
    }
    return 0;
}
