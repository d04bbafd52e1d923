// The status pages of a Huawei gateway: the LAN device list, the Wi-Fi page, the Ethernet page.

#include "fuzztarget.h"

#include "model/addresses.h"
#include "router/drivers/huaweirouter.h"

#include <QSet>

namespace {

// Each link once, in the order of their ids.
void checkLinks(const QList<velmora::RouterLink>& links) {
    QSet<QString> ids;
    for (qsizetype i = 0; i < links.size(); ++i) {
        VELMORA_FUZZ_CHECK(!ids.contains(links[i].id), links[i].id);
        ids.insert(links[i].id);
        // The strict comparison follows QString's character order, not numeric order: LAN10 has to
        // come before LAN2.
        if (i > 0)
            VELMORA_FUZZ_CHECK(links[i - 1].id < links[i].id, links[i].id);
    }
}

}  // namespace

VELMORA_FUZZ_TARGET(data, size) {
    using namespace velmora;
    const QString page = QString::fromUtf8(fuzz::bytes(data, size));

    // Filled from the clients first, because parseCablePorts takes these ids along with the same
    // page.
    QSet<QString> linkIDs;
    QSet<QString> macs;
    for (const RouterClient& client : HuaweiRouter::parseClients(page)) {
        // Normalizing again must change nothing; otherwise two spellings of one address would slip
        // past the duplicate check below.
        VELMORA_FUZZ_CHECK(normalizeMAC(client.mac) == client.mac, client.mac);
        VELMORA_FUZZ_CHECK(!macs.contains(client.mac), client.mac);
        macs.insert(client.mac);
        linkIDs.insert(client.linkID);
    }

    const QList<RouterLink> wifi = HuaweiRouter::parseWiFiLinks(page);
    checkLinks(wifi);
    // Wi-Fi and cable links are told apart both by the flag and by the id prefix, and the two must
    // agree.
    for (const RouterLink& link : wifi)
        VELMORA_FUZZ_CHECK(link.isWiFi && link.id.startsWith(QLatin1String("SSID")), link.id);

    const QList<RouterLink> ports = HuaweiRouter::parseCablePorts(page, linkIDs);
    checkLinks(ports);
    for (const RouterLink& link : ports)
        VELMORA_FUZZ_CHECK(!link.isWiFi && link.id.startsWith(QLatin1String("LAN")), link.id);
    return 0;
}
