#pragma once

#include "support/lab.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace velmora::test {

// The lines of velmora_labprobe's output, split into fields, grouped by their first word.
struct ProbeOutput {
    bool ok = false;
    QString diagnostics;
    QMap<QString, QList<QStringList>> lines;

    // The second field of every line of a kind ("answered 10.77.0.1" → "10.77.0.1").
    QSet<QString> values(const QString& kind) const;
    // The third field by the second, for "name IP NAME" and "arp IP MAC ..." lines.
    QMap<QString, QString> pairs(const QString& kind) const;
};

// Runs the probe program with the arguments inside a lab node, with `environment`
// ("NAME=value" settings) added to its environment.
ProbeOutput runProbe(const Lab& lab, const LabNode& node, const QStringList& arguments,
                     const LabRunOptions& options = {}, const QStringList& environment = {});

}  // namespace velmora::test
