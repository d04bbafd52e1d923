#include "app/terminationsignals.h"

#include <QSocketNotifier>

#include <array>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr std::array watchedSignals{SIGTERM, SIGINT, SIGHUP};
// The pipe's two ends: the handler writes into [0], the notifier reads [1]. One set per process.
int signalPipe[2] = {-1, -1};

extern "C" void writeSignal(int signal) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Nothing can be done about a full pipe in a handler: a quit is already pending then.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (signalPipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : watchedSignals) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return;
    }
    m_notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
}

TerminationSignals::~TerminationSignals() {
    if (!m_notifier)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : watchedSignals)
        ::sigaction(signal, &action, nullptr);
}

void TerminationSignals::readSignal() {
    unsigned char byte = 0;
    while (::read(signalPipe[1], &byte, 1) == 1)
        Q_EMIT terminationRequested(byte);
}

}  // namespace velmora
