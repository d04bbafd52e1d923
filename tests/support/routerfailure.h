#pragma once

#include "router/routererror.h"
#include "support/runtask.h"

#include <QCoroTask>

#include <optional>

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
