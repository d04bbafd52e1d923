#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// The parental-control ("MULTIFILTER") settings of an ASUS router as read: per-device lists,
// index-aligned with `macs`, each stored on the router as its items joined with ">".
struct MultiFilterLists {
    // The master switch: only "1" puts the mode "2" entries (internet blocked) in force.
    QString all;
    // MACs as the router stores them.
    QStringList macs;
    QStringList enables;
    QStringList names;
    // Schedules; absent on routers that do not have the setting at all.
    std::optional<QStringList> daytimes;

    bool operator==(const MultiFilterLists&) const = default;
};

// The settings, in the order they are read and written back.
inline constexpr const char* multiFilterAll = "MULTIFILTER_ALL";
inline constexpr const char* multiFilterEnable = "MULTIFILTER_ENABLE";
inline constexpr const char* multiFilterMAC = "MULTIFILTER_MAC";
inline constexpr const char* multiFilterDeviceName = "MULTIFILTER_DEVICENAME";
inline constexpr const char* multiFilterDaytime = "MULTIFILTER_MACFILTER_DAYTIME_V2";

// A new device's schedule item as the router's own pages write it.
inline constexpr const char* defaultMultiFilterSchedule = "W03E21000700<W04122000800";

// The hook that reads the five settings: "nvram_get(MULTIFILTER_ALL);nvram_get(...);...".
QString multiFilterHook();

// The lists from the hook's reply, the shorter ones padded to the MAC list and the longer ones
// cut to it. None when the reply lacks any of the first four settings: a router that did not
// answer them (a session that died, an older firmware) must not read as one that blocks
// nobody, nor have its lists rewritten from nothing.
std::optional<MultiFilterLists> parseMultiFilter(const QJsonObject& reply);

// The canonical MACs whose internet access the lists block: none unless the switch is "1".
QSet<QString> multiFilterBlockedMACs(const MultiFilterLists& lists);

// The index of the first entry whose MAC normalises to `mac` (canonical).
std::optional<qsizetype> multiFilterEntry(const MultiFilterLists& lists, const QString& mac);

// The lists with `mac` blocked: its entry set to mode "2", or a new entry appended (MAC in upper
// case, name without "<" and ">" and cut to 32 characters, default schedule), and the switch on.
MultiFilterLists withBlockedDevice(MultiFilterLists lists, const QString& mac, const QString& name);

}  // namespace velmora
