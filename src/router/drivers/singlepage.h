#pragma once

#include <QCoroTask>
#include <QString>

namespace velmora {

// saveDiagnosticPages() of a family whose one telling page is a reply it reads anyway: empties
// the diagnostics folder, then saves what `reading` gives under `name` and returns 1, or returns
// 0 when the reading fails with a RouterError. Never fails.
QCoro::Task<int> saveSinglePage(QString name, QCoro::Task<QString> reading);

}  // namespace velmora
