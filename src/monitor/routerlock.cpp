#include "monitor/routerlock.h"

namespace velmora {

QCoro::Task<> RouterLock::acquire() {
    if (!m_held) {
        m_held = true;
        co_return;
    }
    // Resumed by release() with m_held still true: the lock is ours.
    co_await m_waiters.wait();
}

void RouterLock::release() {
    if (m_waiters.isEmpty())
        m_held = false;
    else
        m_waiters.resumeFirst();
}

}  // namespace velmora
