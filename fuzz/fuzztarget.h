#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Shared by every fuzz target: the entry point's signature, a way to cut one input into the
// several arguments a parser takes, and a check that stops the run when an invariant breaks.

#ifdef VELMORA_FUZZ_REPLAY_NAME
// Beside the tests every target shares one replay program (replaymain.cpp), so each entry keeps
// to its own file and enters itself under its name.
#define VELMORA_FUZZ_TARGET(data, size)                                                   \
    static int velmoraFuzzEntry(const std::uint8_t*, std::size_t);                         \
    [[maybe_unused]] static const bool velmoraFuzzEntered =                                \
        ::velmora::fuzz::enterTarget(VELMORA_FUZZ_REPLAY_NAME, &velmoraFuzzEntry);         \
    static int velmoraFuzzEntry(const std::uint8_t* data, std::size_t size)
#else
#define VELMORA_FUZZ_TARGET(data, size) \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#endif

namespace velmora::fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

// The replay program's table of targets (replaymain.cpp); true, so that a target's file can enter
// itself while its statics start.
bool enterTarget(const char* name, Entry entry);

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input cut at NUL bytes into `count` fields; the last field keeps the rest (NULs included)
// and missing fields are empty. Seeds write the fields one after another with "\0" between them.
inline QList<QByteArray> fields(const std::uint8_t* data, std::size_t size, int count) {
    QList<QByteArray> result;
    QByteArray rest = bytes(data, size);
    while (result.size() < count - 1) {
        const qsizetype nul = rest.indexOf('\0');
        if (nul < 0)
            break;
        result.append(rest.left(nul));
        rest.remove(0, nul + 1);
    }
    result.append(rest);
    while (result.size() < count)
        result.append(QByteArray());
    return result;
}

// Ends the run as a crash, so libFuzzer keeps the input and a replay fails.
[[noreturn]] inline void invariantBroken(const char* condition, const char* file, int line,
                                         const QString& detail) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n%s\n", file, line, condition,
                 detail.toLocal8Bit().constData());
    std::abort();
}

}  // namespace velmora::fuzz

#define VELMORA_FUZZ_CHECK(condition, detail)                                           \
    do {                                                                                \
        if (!(condition))                                                               \
            ::velmora::fuzz::invariantBroken(#condition, __FILE__, __LINE__, (detail)); \
    } while (false)
