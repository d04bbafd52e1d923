#pragma once

#include "monitor/waitingtasks.h"

#include <QCoroTask>

namespace velmora {

// One router conversation at a time: a first-come-first-served queue of suspended tasks, not a
// thread lock. Release hands the lock straight to the longest-waiting task, so nobody can slip in
// between. Not re-entrant: a holder that acquires again waits for itself. Main thread only.
class RouterLock {
public:
    // Returns once the caller holds the lock.
    QCoro::Task<> acquire();
    // Passes the lock to the next waiter, or frees it when nobody waits.
    void release();

    bool isHeld() const { return m_held; }
    int waiting() const { return m_waiters.size(); }

private:
    bool m_held = false;
    WaitingTasks m_waiters;
};

}  // namespace velmora
