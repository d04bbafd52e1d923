#pragma once

#include "router/routererror.h"
#include "support/runtask.h"

#include <QCoroTask>

#include <optional>
#include <ostream>

namespace velmora {

// Failures print as their case and sentence in test messages (found next to RouterError).
inline void PrintTo(const RouterError& error, std::ostream* out) {
    *out << "RouterError(" << int(error.kind()) << ", \"" << error.description().toStdString()
         << "\")";
}

}  // namespace velmora

namespace velmora::test {

// The RouterError a task of router work ends with; none when it succeeds.
template <typename T>
std::optional<RouterError> routerFailure(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const RouterError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace velmora::test
