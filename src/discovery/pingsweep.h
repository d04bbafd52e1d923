#pragma once

#include "platform/blockingclock.h"
#include "platform/echosocket.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

namespace velmora {

// Sends an echo request to every host, collects replies for `wait`, asks the silent hosts once
// more and collects for `wait` again. Returns the dotted addresses that answered (replies from
// outside the list count too). Blocks for a little more than twice `wait`, even when there was
// nothing to send, and a few seconds more when the machine's neighbour table has no room for
// every host at once (a wide subnet beside other neighbours): the requests then wait for room.
// Empty when no socket could be opened. Uses the best socket this process may open: without
// ICMP rights the hosts are only woken, so that the neighbour table learns them.
QSet<QString> pingSweep(const QList<std::uint32_t>& hosts, std::chrono::milliseconds wait);

// The same through `socket` (none: empty at once), opening more sockets of its kind from
// `moreSockets` whenever the newest one's send buffer is full, with time from `clock`.
QSet<QString> pingSweep(const QList<std::uint32_t>& hosts, std::chrono::milliseconds wait,
                        std::unique_ptr<EchoSocket> socket, EchoSockets& moreSockets,
                        BlockingClock& clock);

// At most this many sockets serve one sweep.
inline constexpr int maxSweepSockets = 16;

}  // namespace velmora
