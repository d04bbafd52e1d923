#pragma once

#include <QString>

#include <gtest/gtest.h>

namespace velmora::test {

// A small tmpfs mounted on a folder for the life of the object, so a test can fill a disk or make
// a folder read-only for real rather than pretend: mounting needs root (CI runs as root). The
// folder is made when missing; the mount is undone on destruction.
class SmallFilesystem {
public:
    SmallFilesystem(const QString& folder, qint64 bytes);
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    // False when the system refused the mount (not root); the test then skips with why.
    bool isMounted() const { return m_mounted; }
    QString whyNotMounted() const { return m_error; }

    // Fills the filesystem until no more than `leftBytes` are free.
    void fill(qint64 leftBytes = 0);
    // Frees what fill() took.
    void empty();
    void setReadOnly(bool readOnly);

private:
    QString m_folder;
    qint64 m_bytes;
    bool m_mounted = false;
    QString m_error;
};

// Skips the test when the filesystem could not be mounted.
#define VELMORA_REQUIRE_MOUNT(filesystem)                                                      \
    if (!(filesystem).isMounted())                                                            \
    GTEST_SKIP() << "needs root to mount a small tmpfs: "                                     \
                 << (filesystem).whyNotMounted().toStdString()

}  // namespace velmora::test
