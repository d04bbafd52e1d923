#include "support/xvfbdisplay.h"

#include <QByteArray>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora::test {

namespace {

constexpr int displayFd = 3;
constexpr int startTimeoutMs = 15000;

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

}  // namespace

std::unique_ptr<XvfbDisplay> XvfbDisplay::start() {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return nullptr;

    // Xvfb writes its display number to descriptor 3 once it accepts clients.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], displayFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb",        "-displayfd", "3",   "-screen", "0",
                          "1280x800x24", "-nolisten",  "tcp", nullptr};
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return nullptr;
    }

    QByteArray number;
    pollfd readable{pipeFds[0], POLLIN, 0};
    while (!number.endsWith('\n') && poll(&readable, 1, startTimeoutMs) > 0) {
        char buffer[16];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        number.append(buffer, got);
    }
    close(pipeFds[0]);
    if (!number.endsWith('\n')) {
        stop(pid);
        return nullptr;
    }
    return std::unique_ptr<XvfbDisplay>(
        new XvfbDisplay(pid, QLatin1Char(':') + QString::fromLatin1(number.trimmed())));
}

XvfbDisplay::~XvfbDisplay() {
    stop(m_pid);
}

}  // namespace velmora::test
