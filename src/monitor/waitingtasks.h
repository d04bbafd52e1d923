#pragma once

#include <QObject>

#include <coroutine>
#include <deque>

namespace velmora {

// Tasks suspended until someone lets them go, in the order they arrived. A task let go resumes
// from the event loop, not inside the call that released it, so the releaser finishes its own
// step first. Tasks still waiting when the queue is destroyed are never resumed. Main thread only.
class WaitingTasks {
public:
    struct Awaiter {
        WaitingTasks& queue;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> task) { queue.m_tasks.push_back(task); }
        void await_resume() const noexcept {}
    };

    // `co_await tasks.wait()` suspends the calling task at the end of the queue.
    Awaiter wait() { return Awaiter{*this}; }

    bool isEmpty() const { return m_tasks.empty(); }
    int size() const { return static_cast<int>(m_tasks.size()); }

    // Lets the longest-waiting task go.
    void resumeFirst();
    // Lets every waiting task go, in arrival order.
    void resumeAll();

private:
    std::deque<std::coroutine_handle<>> m_tasks;
    // Context of the queued resumptions: they are dropped with it.
    QObject m_context;
};

}  // namespace velmora
