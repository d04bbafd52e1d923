#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace velmora {

// The kernel's running byte totals of one network interface.
struct ByteCounters {
    std::uint64_t received = 0;
    std::uint64_t sent = 0;

    bool operator==(const ByteCounters&) const = default;
};

// The counters of the interface with this name (such as "eth0"), or none when there is no such
// interface or its counters cannot be read. Holds no state; safe on any thread.
std::optional<ByteCounters> interfaceByteCounters(const QString& interface);

// Where a reader of counters gets them from; tests hand in their own.
using ByteCounterSource = std::function<std::optional<ByteCounters>(const QString& interface)>;

}  // namespace velmora
