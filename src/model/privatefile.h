#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

// Replaces the file at `path` with `data` in one step (temporary file, then rename), so a reader
// sees the old content or the new, never half of it. The file is readable by its owner only.
bool writeFileAtomically(const QString& path, const QByteArray& data);

// Appends to an existing file; false when it does not exist or cannot be written.
bool appendToExistingFile(const QString& path, const QByteArray& data);

}  // namespace velmora
