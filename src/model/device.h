#pragma once

#include "model/devicekind.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace velmora {

// One connected period of a device; `end` is absent while the device is still connected.
struct ConnectionSession {
    QDateTime start;
    std::optional<QDateTime> end;

    bool operator==(const ConnectionSession&) const = default;
};

// Traffic the router reports for one device. Rates are bytes per second and always finite:
// a producer without a finite rate leaves it absent, since it could not be saved otherwise.
struct RouterDeviceUsage {
    std::optional<double> downloadRate;
    std::optional<double> uploadRate;
    std::optional<std::uint64_t> downloaded;
    std::optional<std::uint64_t> uploaded;

    bool operator==(const RouterDeviceUsage&) const = default;
};

// The connected periods a device keeps; older ones are dropped.
inline constexpr qsizetype maxSessionsPerDevice = 500;

// One device seen on one network, identified by its canonical MAC address.
struct Device {
    QString mac;
    QString ip;
    std::optional<QString> hostname;
    std::optional<QString> bonjourName;
    std::optional<QString> bonjourHost;
    std::optional<QString> netbiosName;
    std::optional<QString> routerName;
    std::optional<QString> routerLink;
    std::optional<RouterDeviceUsage> routerUsage;
    std::optional<QString> model;
    QStringList services;
    std::optional<QString> vendor;
    std::optional<QString> customName;
    std::optional<DeviceKind> kindOverride;
    QDateTime firstSeen;
    QDateTime lastSeen;
    QList<ConnectionSession> sessions;
    std::int64_t missedScans = 0;
    std::optional<QDateTime> lastNameLookup;
    bool isThisMac = false;
    bool isGateway = false;

    bool operator==(const Device&) const = default;

    const QString& id() const { return mac; }

    // Online while the last connected period is still open.
    bool isOnline() const;
    std::optional<QDateTime> onlineSince() const;

    // Sort values of the device table's columns.
    QDateTime onlineSinceSortKey() const;
    int onlineSortKey() const { return isOnline() ? 1 : 0; }
    std::uint32_t ipSortKey() const;
    QString routerLinkSortKey() const;

    // The labels every view shows, worked out by the device classifier on each read and never
    // stored (defined with the classifier, in discovery/devicelabels.cpp).
    QString displayName() const;
    QString vendorLabel() const;
    // The kind's display name; " (likely)" follows a guessed kind, never one the user chose.
    QString kindLabel() const;
    // The user's choice of kind when there is one, else the classifier's.
    DeviceKind effectiveKind() const;
};

// A time before any real one, for sorting devices that have no time at all.
QDateTime distantPast();

}  // namespace velmora
