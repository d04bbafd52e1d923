#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// Copies of router pages kept for support: "router-diagnostics" in the application-support
// folder. Every driver's saveDiagnosticPages() empties it first, so it then holds only that
// run's pages. Nothing here fails: a page that cannot be written is simply missing.

QString diagnosticsFolderPath();

// Empties the folder of the pages saved before, or makes it when it is missing. A symbolic link
// in the folder's place is refused and left alone (never followed), and only files right inside
// the folder are deleted: pages are never anything else.
void resetDiagnosticsFolder();

// Why pages could not be saved since the folder was last emptied (the first trouble met: a link in
// the folder's place, a folder that cannot be made or written); none when every page was written.
std::optional<QString> diagnosticsFolderProblem();

// The file name of a page: the name without secrets (withoutSecrets()), then "/" -> "__",
// "?" -> "_", "&" -> "_", "=" -> "-", cut to its first 150 characters.
QString diagnosticPageFileName(const QString& name);

// Writes `content` as UTF-8, atomically, into the diagnostics folder under the page's file name,
// replacing a file of that name. Does not create the folder: without it nothing is written.
void saveDiagnosticPage(const QString& name, const QString& content);

// The 25 words that mark a page a crawler must not open (reboot, reset, logout, ...).
const QStringList& unsafePageWords();

// False when the lower-case name, as written or percent-decoded, contains any of
// unsafePageWords().
bool isSafePage(const QString& name);

}  // namespace velmora
