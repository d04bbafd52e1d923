// One reading of a Huawei gateway: its online devices from the LAN device list, its Wi-Fi
// networks and cable ports with their byte counters, the devices its IP filter blocks, and the
// addresses of the app's own block rules with whoever holds them now.

#include "router/drivers/huaweipaths.h"
#include "router/drivers/huaweirouter.h"

#include "router/routererror.h"

namespace velmora {

namespace {

const QString ethernetStatusPath = QStringLiteral("/html/amp/ethinfo/ethinfo.asp");

}  // namespace

QCoro::Task<RouterSnapshot> HuaweiRouter::snapshot() {
    const RouterHTTP::Response devices = co_await getPage(huaweipaths::deviceList);
    checkDataPage(devices.status, devices.body);
    RouterSnapshot snapshot;
    snapshot.takenAt = m_clock.now();
    snapshot.clients = parseClients(devices.body);

    // The status pages only add traffic figures: a reading goes on without them.
    try {
        const RouterHTTP::Response wifi = co_await getPage(huaweipaths::wifiStatus);
        if (!wifi.body.contains(QLatin1String("txt_Password")))
            snapshot.links += parseWiFiLinks(wifi.body);
    } catch (const RouterError&) {
    }
    try {
        const RouterHTTP::Response ethernet = co_await getPage(ethernetStatusPath);
        if (!ethernet.body.contains(QLatin1String("txt_Password"))) {
            QSet<QString> linkIDs;
            for (const RouterClient& client : snapshot.clients)
                linkIDs.insert(client.linkID);
            snapshot.links += parseCablePorts(ethernet.body, linkIDs);
        }
    } catch (const RouterError&) {
    }
    // Absent rather than empty: the monitor then keeps its own block records. The devices are
    // those of the list just read.
    try {
        const IPFilterState filter = co_await readIPFilter();
        const QList<DeviceEntry> entries = parseLanDevices(devices.body);
        snapshot.blocked = blockedDevices(filter, entries);
        snapshot.ruleHolders = ruleHolders(filter, entries);
    } catch (const RouterError&) {
    }
    co_return snapshot;
}

}  // namespace velmora
