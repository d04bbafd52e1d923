/*
 * Implements the blocking clock with the standard library's steady clock and thread sleep.
 */
#include "platform/blockingclock.h"

#include <thread>

namespace velmora {

namespace {

class SystemBlockingClock final : public BlockingClock {
public:
    std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::now();
    }
    void sleep(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

}  // namespace

BlockingClock& BlockingClock::system() {
    // Built on first use; the language guarantees one initialisation even when threads race.
    static SystemBlockingClock clock;
    return clock;
}

}  // namespace velmora
