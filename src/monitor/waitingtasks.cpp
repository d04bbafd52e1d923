/*
 * Hands suspended coroutines back to the event loop.
 */
#include "monitor/waitingtasks.h"

namespace velmora {

void WaitingTasks::resumeFirst() {
    if (m_tasks.empty())
        return;
    const std::coroutine_handle<> task = m_tasks.front();
    m_tasks.pop_front();
    QMetaObject::invokeMethod(&m_context, [task] { task.resume(); }, Qt::QueuedConnection);
}

void WaitingTasks::resumeAll() {
    // The loop ends because resumptions are queued: no task can rejoin while it runs.
    while (!m_tasks.empty())
        resumeFirst();
}

}  // namespace velmora
