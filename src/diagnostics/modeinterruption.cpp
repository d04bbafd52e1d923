/*
 * Turns a recorded signal into an exception that carries both its number and a sentence naming it.
 */
#include "diagnostics/modeinterruption.h"

#include <csignal>

namespace velmora {

void ModeInterruption::throwIfInterrupted() const {
    if (m_signal)
        throw ModeInterrupted(*m_signal);
}

// The sentence is stored as UTF-8 bytes so that what() can return a pointer into the exception
// itself.
ModeInterrupted::ModeInterrupted(int signal)
    : m_signal(signal),
      m_what((QStringLiteral("Interrupted by ") + signalName(signal) + u'.').toUtf8()) {}

QString signalName(int signal) {
    switch (signal) {
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal ") + QString::number(signal);
    }
}

}  // namespace velmora
