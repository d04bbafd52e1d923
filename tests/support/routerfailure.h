#pragma once

#include "router/routererror.h"
#include "support/runtask.h"

#include <QCoroTask>

#include <optional>
#include <ostream>

namespace velmora {

// Failures print as their sentence in test messages.
inline void PrintTo(const RouterError& error, std::ostream* out) {
    *out << "RouterError(" << int(error.kind()) << ", \"" << error.description().toStdString()
         << "\")";
}

}  // namespace velmora

namespace velmora::test {

// Runs a router task to its end: the RouterError it failed with, or none when it succeeded.
template <typename T>
std::optional<RouterError> routerFailureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const RouterError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace velmora::test
