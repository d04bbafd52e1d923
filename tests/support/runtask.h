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

namespace velmora::test {

namespace detail {

struct TaskOutcome {
    bool finished = false;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> driveTask(QCoro::Task<T> task, std::optional<T>* result, TaskOutcome* outcome,
                        QEventLoop* loop) {
    try {
        *result = co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
    loop->quit();
}

inline QCoro::Task<> driveTask(QCoro::Task<> task, TaskOutcome* outcome, QEventLoop* loop) {
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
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
    detail::TaskOutcome outcome;
    if constexpr (std::is_void_v<T>) {
        auto driver = detail::driveTask(std::move(task), &outcome, &loop);
        if (!outcome.finished)
            loop.exec();
        if (!outcome.finished)
            detail::abortOnTimeout(limit);
        if (outcome.error)
            std::rethrow_exception(outcome.error);
    } else {
        std::optional<T> result;
        auto driver = detail::driveTask(std::move(task), &result, &outcome, &loop);
        if (!outcome.finished)
            loop.exec();
        if (!outcome.finished)
            detail::abortOnTimeout(limit);
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        return std::move(*result);
    }
}

}  // namespace velmora::test
