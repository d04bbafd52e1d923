/*
 * Empties the diagnostics folder before awaiting the page, so a failed reading returns 0 without
 * leaving an earlier page behind.
 */
#include "router/drivers/singlepage.h"

#include "router/diagnosticpages.h"
#include "router/routererror.h"

namespace velmora {

QCoro::Task<int> saveSinglePage(QString name, QCoro::Task<QString> reading) {
    resetDiagnosticsFolder();
    try {
        const QString page = co_await std::move(reading);
        saveDiagnosticPage(name, page);
        co_return 1;
    } catch (const RouterError&) {
        co_return 0;
    }
}

}  // namespace velmora
