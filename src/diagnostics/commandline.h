#pragma once

#include "diagnostics/modeinterruption.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmora {

// The diagnostic modes of the executable, in the order their options win when several are given.
enum class DiagnosticMode {
    huaweiFilterStatus,
    huaweiBlockTest,
    routerDiagnostics,
    routerNameTest,
    appBlockTest,
    routerBlockTest,
    routerRead,
    routerCheck,
    scan,
};

// One chosen mode with what the command line hands it.
struct DiagnosticCommand {
    DiagnosticMode mode = DiagnosticMode::scan;
    QStringList tags;  // routerRead: every argument after the option
    QString host;      // routerCheck: the argument right after the option

    bool operator==(const DiagnosticCommand&) const = default;
};

// Every mode, in the order its option wins.
QList<DiagnosticMode> diagnosticModes();

// "--scan", "--router-read", ...
QString optionName(DiagnosticMode mode);

// The mode of the first option in priority order that appears anywhere among `arguments` (the
// program path included), matched whole and case-sensitively; none when the application should
// start. "--router-check" without an argument after it counts as absent.
std::optional<DiagnosticCommand> chooseDiagnosticCommand(const QStringList& arguments);

// The modes that change something on the router and put it back before they end: a signal that
// asks the process to end must reach them through a ModeInterruption.
bool changesRouter(DiagnosticMode mode);

// Runs the mode on the calling (main) thread and returns when it is done. The modes that change
// the router learn of termination signals through `interruption`.
QCoro::Task<> runDiagnosticCommand(DiagnosticCommand command,
                                   std::shared_ptr<ModeInterruption> interruption);

}  // namespace velmora
