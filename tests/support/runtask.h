#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

namespace velmora::test {

namespace detail {

// What a task left behind: its value (a placeholder for tasks without one) or its exception.
template <typename T>
struct TaskOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::exception_ptr error;
    bool finished() const { return value.has_value() || error; }
};

template <typename T>
QCoro::Task<> driveTask(QCoro::Task<T> task, TaskOutcome<T>* outcome, QEventLoop* loop) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace();
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    loop->quit();
}

[[noreturn]] inline void abortOnTimeout(std::chrono::milliseconds limit) {
    ADD_FAILURE() << "task did not finish within " << limit.count() << " ms";
    std::fprintf(stderr, "runTask: time-out after %lld ms, aborting the test binary\n",
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    // The suspended task still points into this frame; the only safe way out is to stop here.
    std::abort();
}

}  // namespace detail

// Runs a task on the current thread's event loop until it finishes. A task still running after
// `limit` ends the whole test binary: a hung test must fail, never block the suite.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(limit);
    detail::TaskOutcome<T> outcome;
    auto driver = detail::driveTask(std::move(task), &outcome, &loop);
    if (!outcome.finished())
        loop.exec();
    if (!outcome.finished())
        detail::abortOnTimeout(limit);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

}  // namespace velmora::test
