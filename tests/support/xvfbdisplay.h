#pragma once

#include <QString>

#include <sys/types.h>

#include <memory>

namespace velmora::test {

// A private X server (Xvfb, 1280×800, no TCP) for tests that show and photograph windows.
// Ended by its PID when the object goes.
class XvfbDisplay {
public:
    // Starts a server and waits for it to announce its display; none when Xvfb is not installed
    // or does not come up.
    static std::unique_ptr<XvfbDisplay> start();
    ~XvfbDisplay();

    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":<number>", for DISPLAY.
    const QString& name() const { return m_name; }

private:
    XvfbDisplay(pid_t pid, QString name) : m_pid(pid), m_name(std::move(name)) {}

    pid_t m_pid;
    QString m_name;
};

}  // namespace velmora::test
