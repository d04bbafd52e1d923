#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace velmora {

// The computer's name as its user knows it: the pretty host name set for the machine, else the
// host name; none when neither is set.
std::optional<QString> localizedComputerName();

// The PRETTY_HOSTNAME value of a machine-info text (shell-style assignments, the value possibly
// quoted); none when absent or empty.
std::optional<QString> prettyHostName(QStringView machineInfo);

}  // namespace velmora
