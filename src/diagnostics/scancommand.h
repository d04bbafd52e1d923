#pragma once

#include "discovery/localnetwork.h"
#include "model/device.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace velmora {

// How long "--scan" lets the network settle between the start-up scan and the one it prints:
// DNS-SD answers and neighbour entries keep arriving after the first sweep.
inline constexpr std::chrono::seconds scanSettleTime{6};

// "--scan": a monitor of its own, prepared without timers, a second scan after the settle time,
// then the table of every device it knows.
QCoro::Task<> runScanCommand();

// The lines "--scan" prints: the network header, then one row per device ordered by address
// (devices without a dotted address first, equal ones in the given order).
QStringList scanReport(const std::optional<LocalNetwork>& network, qsizetype vendorCount,
                       QList<Device> devices);

// "● | ip | mac | name | maker label | kind label | category | vendor | model | services".
QString scanRow(const Device& device);

}  // namespace velmora
