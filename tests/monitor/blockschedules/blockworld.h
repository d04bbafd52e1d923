#pragma once

#include "blockschedule.h"

#include "discovery/arptable.h"
#include "model/networkhistory.h"
#include "router/routersnapshot.h"
#include "support/scriptedrouter.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace velmora::test {

// How the router of a schedule blocks and lists its devices.
enum class RouterKind {
    listsEveryDevice,     // blocks MACs; its list shows every device, blocked or not
    listsPresentDevices,  // blocks MACs; its list shows only the devices attached now
    barsAddresses,        // a FRITZ!Box: bars addresses, lists the hosts it holds now
};

const char* routerKindName(RouterKind kind);

// The world around the monitor during a schedule: the scripted router (its rules and its
// moods), the devices on the network and where they are, and the rules the owner set by hand.
// It changes only through the steps; the monitor sees it through the router and the scans.
class BlockWorld {
public:
    struct Device {
        QString mac;
        QString address;  // the one it holds, or held last
        bool present = true;
    };

    BlockWorld(RouterKind kind, std::shared_ptr<ScriptedRouter> router);

    RouterKind kind() const { return m_kind; }
    ScriptedRouter& router() { return *m_router; }
    const ScriptedRouter& router() const { return *m_router; }
    const Device& device(int index) const { return m_devices[std::size_t(index)]; }
    // A device no schedule blocks, which the owner may block by hand.
    const Device& bystander() const { return m_bystander; }
    // Every device: the schedule's and the bystander.
    QList<Device> everyDevice() const;

    // The router as the world stands at `now`: its moods of the moment, the devices it lists.
    void showRouter(const QDateTime& now);
    // What a scan's neighbour table finds, and what the router reads.
    QList<ARPEntry> neighbours() const;
    RouterSnapshot reading(const QDateTime& now) const;

    void leave(int device);
    void comeBack(int device);
    void move(int device, int address);
    void takeAddress(int device, int from);
    // Every device back on the network, the router answering, rested and without moods.
    void heal();
    // A newcomer takes each address that is barred or named by one of `records` and that no
    // device holds: a FRITZ!Box can tell of a bar, and lift it, only where its list shows a host.
    void fillBarredAddresses(const QMap<QString, BlockEntry>& records);

    // The router's moods for `minutes` from `now`.
    void refuseSignIns(const QDateTime& now, int minutes);
    void refuseChanges(const QDateTime& now, int minutes);
    void goDown(const QDateTime& now, int minutes);

    // Whether a rule on the router keeps the device from the internet now.
    bool ruleCovers(const Device& device) const;
    // The rule another program makes or lifts for a device, as it records it: the address its
    // bar is on, where the router bars addresses. False when the router refuses it.
    bool otherProgramBlocks(int device, const QMap<QString, BlockEntry>& records,
                            std::optional<QString>& address);
    // `records` are the blocks on file: an address one of them names stays barred for it.
    bool otherProgramUnblocks(int device, const QMap<QString, BlockEntry>& records);
    // The owner blocks by hand; `records` are the blocks on file, whose rules are not the owner's.
    void ownerBlocks(int address, const QMap<QString, BlockEntry>& records);
    // The schedule blocked or unblocked the device: rules of the owner it may touch are no
    // longer the owner's alone.
    void touchedBySchedule(int device, const std::optional<BlockEntry>& record);
    // The rules the owner set, and those of them the schedule has not touched since.
    const QSet<QString>& ownerRules() const { return m_ownerRules; }
    QSet<QString> untouchedOwnerRules() const { return m_ownerRules - m_touchedRules; }
    // Whether the router holds the rule: a MAC's, or an address's bar.
    bool holdsRule(const QString& rule) const;

private:
    std::optional<QString> freeAddress(int preferred) const;
    void place(Device& device, const QString& address);

    RouterKind m_kind;
    std::shared_ptr<ScriptedRouter> m_router;
    std::array<Device, scheduleDevices> m_devices;
    Device m_bystander;
    QList<Device> m_newcomers;
    QSet<QString> m_ownerRules;  // MACs or addresses
    QSet<QString> m_touchedRules;
    std::optional<QDateTime> m_signInsBusyUntil;
    std::optional<QDateTime> m_changesBusyUntil;
    std::optional<QDateTime> m_downUntil;
};

// The address numbered `index` of those the schedule's devices may hold.
QString scheduleAddress(int index);

}  // namespace velmora::test
