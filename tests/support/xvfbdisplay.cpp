#include "support/xvfbdisplay.h"

#include <QByteArray>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test {

namespace {

constexpr int displayFd = 3;
constexpr int startTimeoutMs = 15000;

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Starts Xvfb with its display number announced on `announceFd`; the server dies with this
// process whichever way it ends: a test process killed by its signal (a child test that ends by
// SIGINT, say) runs no destructor, and a server nobody stops would outlive the whole suite.
pid_t spawnTiedToThisProcess(int announceFd) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Only async-signal-safe calls from here to exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(127);
    // dup2() onto itself would keep the pipe's close-on-exec.
    const bool announced = announceFd == displayFd ? fcntl(displayFd, F_SETFD, 0) == 0
                                                   : dup2(announceFd, displayFd) == displayFd;
    const int devNull = open("/dev/null", O_WRONLY);
    if (!announced || devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0 ||
        dup2(devNull, STDERR_FILENO) < 0)
        _exit(127);
    const char* argv[] = {"Xvfb",        "-displayfd", "3",   "-screen", "0",
                          "1280x800x24", "-nolisten",  "tcp", nullptr};
    execvp(argv[0], const_cast<char**>(argv));
    _exit(127);
}

}  // namespace

std::unique_ptr<XvfbDisplay> XvfbDisplay::start() {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return nullptr;
    // Xvfb writes its display number to descriptor 3 once it accepts clients.
    const pid_t pid = spawnTiedToThisProcess(pipeFds[1]);
    close(pipeFds[1]);
    if (pid < 0) {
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
