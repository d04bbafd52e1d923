#pragma once

#include "router/routererror.h"

#include <QString>

#include <exception>
#include <optional>

namespace velmora {

// A failure caught from router work, as the monitor branches on it and shows it.
struct RouterFailure {
    std::optional<RouterError::Kind> kind;  // absent for anything that is no RouterError
    QString sentence;
    std::optional<std::int64_t> lockOutSeconds;  // of lockedOut, when the router said

    bool is(RouterError::Kind other) const { return kind == other; }
};

inline RouterFailure routerFailure(std::exception_ptr failure) {
    RouterFailure result{std::nullopt, routerFailureSentence(failure), std::nullopt};
    try {
        std::rethrow_exception(failure);
    } catch (const RouterError& error) {
        result.kind = error.kind();
        result.lockOutSeconds = error.seconds();
    } catch (...) {
    }
    return result;
}

}  // namespace velmora
