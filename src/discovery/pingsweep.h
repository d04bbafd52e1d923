#pragma once

#include "platform/echosocket.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>

namespace velmora {

// Sends an echo request to every host, collects replies for `wait`, asks the silent hosts once
// more and collects for `wait` again. Returns the dotted addresses that answered (replies from
// outside the list count too). Blocks for a little more than twice `wait`, even when there was
// nothing to send; empty when no socket could be opened. Uses the best socket this process may
// open: without ICMP rights the hosts are only woken, so that the neighbour table learns them.
QSet<QString> pingSweep(const QList<std::uint32_t>& hosts, std::chrono::milliseconds wait);
QSet<QString> pingSweep(const QList<std::uint32_t>& hosts, std::chrono::milliseconds wait,
                        std::optional<EchoSocket> socket);

// Adds the senders of waiting echo replies to `answered`; when nothing is waiting it naps in
// 20 ms steps until `deadline`, and returns at once when the deadline has passed.
void drainEchoReplies(EchoSocket& socket, std::chrono::steady_clock::time_point deadline,
                      QSet<QString>& answered);

}  // namespace velmora
