#pragma once

#include <chrono>

namespace velmora {

// Monotonic time for probes that block a background thread (the task clock only suspends
// coroutines). Tests hand in a clock whose naps move time at once, so they never wait.
class BlockingClock {
public:
    virtual ~BlockingClock() = default;

    virtual std::chrono::steady_clock::time_point now() const = 0;
    // Blocks the calling thread for `duration`.
    virtual void sleep(std::chrono::milliseconds duration) = 0;

    // The system's steady clock, shared by every caller.
    static BlockingClock& system();
};

}  // namespace velmora
