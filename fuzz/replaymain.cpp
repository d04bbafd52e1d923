// Runs one fuzz target, named first, once over every file of the folders and files given, without
// libFuzzer: the test suite replays each target's corpus this way under the suite's own
// sanitizers. Every target is linked in, so the suite builds one program rather than one each.

#include "fuzztarget.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace {

std::map<std::string, velmora::fuzz::Entry>& targets() {
    static std::map<std::string, velmora::fuzz::Entry> table;
    return table;
}

QStringList inputFiles(const QString& path) {
    if (!QFileInfo(path).isDir())
        return {path};
    QStringList files;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

bool velmora::fuzz::enterTarget(const char* name, Entry entry) {
    targets()[name] = entry;
    return true;
}

int main(int argc, char** argv) {
    const auto target = argc > 1 ? targets().find(argv[1]) : targets().end();
    if (target == targets().end()) {
        std::fprintf(stderr, "usage: %s TARGET FILE_OR_FOLDER...\ntargets:", argv[0]);
        for (const auto& [name, entry] : targets())
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    int replayed = 0;
    for (int i = 2; i < argc; ++i) {
        const QStringList files = inputFiles(QString::fromLocal8Bit(argv[i]));
        for (const QString& path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            const QByteArray input = file.readAll();
            // Shown with a failing test's output: the last path names the input that broke.
            std::printf("%s\n", qPrintable(path));
            std::fflush(stdout);
            target->second(reinterpret_cast<const std::uint8_t*>(input.constData()),
                                   static_cast<std::size_t>(input.size()));
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    // An empty corpus proves nothing: a target without seeds fails here.
    return replayed > 0 ? 0 : 1;
}
