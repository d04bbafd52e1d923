/*
 * Wraps a driver's sign-in so that an exception becomes a printed line and a plain false.
 */
#include "diagnostics/routermodesteps.h"

#include "router/routererror.h"

#include <exception>

namespace velmora {

QCoro::Task<bool> signInOrReport(RouterDriver& driver, const ResolvedRouterSignIn& router,
                                 LinePrinter print) {
    try {
        co_await driver.signIn(router.user, router.password);
        co_return true;
    } catch (...) {
        // std::current_exception() has the failure only while this handler runs.
        print({QStringLiteral("login failed:"), routerFailureSentence(std::current_exception())});
    }
    co_return false;
}

}  // namespace velmora
