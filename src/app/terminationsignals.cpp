#include "app/terminationsignals.h"

#include "diagnostics/leftonrouter.h"
#include "model/networkhistory.h"
#include "monitor/historywriter.h"

#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr std::array watchedSignals{SIGTERM, SIGINT, SIGHUP};
// Ctrl-\ asks for the end at once, with a core dump. Caught only where the process must first
// say what it leaves on the router; elsewhere it keeps its default action untouched.
constexpr int endAtOnceSignal = SIGQUIT;
// The pipe's two ends: the handler writes into [0], the notifier reads [1]. One set per process.
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t secondSignalEndsAtOnce = 0;
volatile std::sig_atomic_t signalSeen = 0;

void setDefaultAction(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

// Only async-signal-safe calls here. The signal stays blocked until the handler returns, and is
// then taken with its default action.
void endInHandler(int signal) {
    leftonrouter::writeNote();
    setDefaultAction(signal);
    ::raise(signal);
}

extern "C" void writeSignal(int signal) {
    if (secondSignalEndsAtOnce && signal == endAtOnceSignal) {
        endInHandler(signal);
        return;
    }
    if (secondSignalEndsAtOnce && signalSeen) {
        // A hang-up is one event however many SIGHUPs it brings: the shell passes one on, the
        // kernel sends another as the session leader goes. Only Ctrl-C or a kill asks again.
        if (signal == SIGHUP)
            return;
        endInHandler(signal);
        return;
    }
    signalSeen = 1;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Nothing can be done about a full pipe in a handler: a quit is already pending then.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent, bool secondEndsAtOnce) : QObject(parent) {
    if (signalPipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    secondSignalEndsAtOnce = secondEndsAtOnce ? 1 : 0;
    struct sigaction action {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal is judged once the first has been noted.
    for (int signal : watchedSignals)
        sigaddset(&action.sa_mask, signal);
    sigaddset(&action.sa_mask, endAtOnceSignal);
    action.sa_flags = SA_RESTART;
    for (int signal : watchedSignals) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return;
    }
    if (secondEndsAtOnce && ::sigaction(endAtOnceSignal, &action, nullptr) != 0)
        return;
    m_notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
}

TerminationSignals::~TerminationSignals() {
    if (!m_notifier)
        return;
    for (int signal : watchedSignals)
        setDefaultAction(signal);
    if (secondSignalEndsAtOnce)
        setDefaultAction(endAtOnceSignal);
    secondSignalEndsAtOnce = 0;
}

void TerminationSignals::readSignal() {
    unsigned char byte = 0;
    while (::read(signalPipe[1], &byte, 1) == 1)
        Q_EMIT terminationRequested(byte);
}

void TerminationSignals::endBySignal(int signal) {
    // A history save on its way to the disk lands first.
    waitForBackgroundSaves(HistoryWriter::endWaitLimit);
    std::fflush(stdout);
    std::fflush(stderr);
    setDefaultAction(signal);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace velmora
