#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

// Replaces the file at `path` with `data` in one step: the bytes go to a new temporary file
// beside it, every write, the flush to the disk and the close are checked, and only then does the
// temporary file take the old one's place. A reader sees the old content or the new, never half
// of it, and a write that fails (a full disk, a read-only folder) leaves the old file untouched.
// A symbolic link at `path` is refused, never written through. The file is readable by its owner
// only. On failure `error`, when given, says why (the system's own words, such as "No space left
// on device").
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Removes the temporary files that writeFileAtomically() calls for `path` left behind when they
// were cut short (a crash, a power cut, a kill), and only those: never another file's, even one
// whose name begins with this one's. Call it only where no such call can be running, such as
// under a lock every writer of `path` holds.
void removeLeftTemporaryFiles(const QString& path);

// Appends to an existing file; false when it does not exist, is a symbolic link or cannot be
// written.
bool appendToExistingFile(const QString& path, const QByteArray& data, QString* error = nullptr);

// The system's words for an errno value ("No space left on device").
QString systemErrorText(int code);

// Why the file at `path` is refused: it is a symbolic link.
QString symbolicLinkRefusal(const QString& path);

}  // namespace velmora
