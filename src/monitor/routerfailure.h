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
    // Marked by the driver as coming after the router took the change (afterChangeTaken()).
    bool changeMayBeMade;

    bool is(RouterError::Kind other) const { return kind == other; }
    // Whether the router itself said no: its answer, not a lost one, not a failure after it took
    // the change, and no failure of anything but router work.
    bool isRefusal() const {
        return kind && !is(RouterError::Kind::unreachable) && !changeMayBeMade;
    }
};

inline RouterFailure routerFailure(std::exception_ptr failure) {
    RouterFailure result{std::nullopt, routerFailureSentence(failure), std::nullopt, false};
    try {
        std::rethrow_exception(failure);
    } catch (const RouterError& error) {
        result.kind = error.kind();
        result.lockOutSeconds = error.seconds();
        result.changeMayBeMade = error.changeMayBeMade();
    } catch (...) {
    }
    return result;
}

}  // namespace velmora
