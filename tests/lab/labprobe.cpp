/*
 * Runs the probe program inside a lab node and files each line of its standard output under its
 * first word, so that values() and pairs() can pick fields by position.
 */
#include "labprobe.h"

namespace velmora::test {

QSet<QString> ProbeOutput::values(const QString& kind) const {
    QSet<QString> found;
    for (const QStringList& fields : lines.value(kind))
        found.insert(fields.value(1));
    return found;
}

QMap<QString, QString> ProbeOutput::pairs(const QString& kind) const {
    QMap<QString, QString> found;
    // When a second field repeats, the later line wins; a missing field reads as an empty string.
    for (const QStringList& fields : lines.value(kind))
        found.insert(fields.value(1), fields.value(2));
    return found;
}

ProbeOutput runProbe(const Lab& lab, const LabNode& node, const QStringList& arguments,
                     const LabRunOptions& options, const QStringList& environment) {
    QStringList command = QStringList{QStringLiteral(VELMORA_LABPROBE)} + arguments;
    // env applies the settings, then runs what follows them, so the probe's command must come
    // last.
    if (!environment.isEmpty())
        command = QStringList{QStringLiteral("env")} + environment + command;
    const LabRunResult result = lab.run(node, command, options);
    ProbeOutput output;
    output.ok = result.finished && result.exitCode == 0;
    output.diagnostics = QString::fromUtf8(result.output + result.errors);
    for (const QString& line : QString::fromUtf8(result.output).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u' ');
        output.lines[fields.first()].append(fields);
    }
    return output;
}

}  // namespace velmora::test
