#include "diagnostics/leftonrouter.h"

#include <atomic>
#include <deque>
#include <string>

#include <unistd.h>

namespace velmora::leftonrouter {

namespace {

// Every note stays allocated for the life of the process: a handler may be writing an earlier
// one while the mode sets the next. A run sets a handful.
std::deque<std::string>& allNotes() {
    static std::deque<std::string> notes;
    return notes;
}

std::atomic<const std::string*> current{nullptr};

}  // namespace

void note(const QString& what) {
    const QString line = QStringLiteral("velmora: ended before the router was put back; it may "
                                        "still hold ") +
                         what + QStringLiteral(".\n");
    allNotes().push_back(line.toStdString());
    current.store(&allNotes().back());
}

void clear() {
    current.store(nullptr);
}

void writeNote() {
    const std::string* line = current.load();
    if (!line)
        return;
    const char* bytes = line->data();
    std::size_t left = line->size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, bytes, left);
        if (written <= 0)
            return;
        bytes += written;
        left -= std::size_t(written);
    }
}

}  // namespace velmora::leftonrouter
