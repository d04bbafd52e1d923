#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace velmora {

// How SIGINT, SIGTERM or SIGHUP reach a mode that changes the router. Ending the process in the
// middle of such a mode would leave the dummy's rule, or the filter's switch, as the test set it:
// while the mode holds a Guard, the first signal is only recorded here; the mode checks it
// between its steps, goes its own way back (the dummy unblocked, the switch put back, the session
// ended) and returns, and the process then ends by that signal. Outside a guard, and for the
// second signal, the process ends at once (the program's entry sees to that).
class ModeInterruption {
public:
    // Keeps the process from ending at a first signal for as long as it lives.
    class [[nodiscard]] Guard {
    public:
        explicit Guard(ModeInterruption& interruption) : m_interruption(&interruption) {
            ++interruption.m_guards;
        }
        ~Guard() {
            if (m_interruption)
                --m_interruption->m_guards;
        }
        Guard(Guard&& other) noexcept : m_interruption(other.m_interruption) {
            other.m_interruption = nullptr;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;

    private:
        ModeInterruption* m_interruption;
    };

    bool isGuarded() const { return m_guards > 0; }

    // Records the first signal; later ones change nothing here.
    void interrupt(int signal) {
        if (!m_signal)
            m_signal = signal;
    }
    bool isInterrupted() const { return m_signal.has_value(); }
    std::optional<int> signal() const { return m_signal; }

    // Throws ModeInterrupted once a signal is recorded: a mode's next step is its way back.
    void throwIfInterrupted() const;

private:
    int m_guards = 0;
    std::optional<int> m_signal;
};

// The failure a mode's step meets once it is interrupted; its sentence names the signal
// ("Interrupted by SIGINT.").
class ModeInterrupted : public std::exception {
public:
    explicit ModeInterrupted(int signal);

    int signal() const { return m_signal; }
    QString description() const { return QString::fromUtf8(m_what); }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_signal;
    QByteArray m_what;
};

// "SIGINT", "SIGTERM", "SIGHUP"; "signal <n>" for any other.
QString signalName(int signal);

}  // namespace velmora
