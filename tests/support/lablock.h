#pragma once

#include <QString>

#include <chrono>

namespace velmora::test {

// Every lab on this machine shares the kernel's neighbour table, whatever process built it: a
// lab wider than /24 needs the table to itself, narrower labs share it, at most `sharers` at a
// time, since each may sweep its whole subnet. Waiting is fair: once a lab asks for the table
// alone, labs that come later wait behind it instead of starving it.
// A lab that has to wait says so on standard error, and gives up after `patience` with a
// reason instead of running into the test's time-out.
class LabNeighbourTableLock {
public:
    enum class Use { Alone, Shared };

    // `sharers` counts only for Use::Shared.
    LabNeighbourTableLock(Use use, int sharers, std::chrono::seconds patience);
    ~LabNeighbourTableLock();
    LabNeighbourTableLock(const LabNeighbourTableLock&) = delete;
    LabNeighbourTableLock& operator=(const LabNeighbourTableLock&) = delete;

    bool isHeld() const { return m_table >= 0; }
    // Why the table could not be had; empty while it is held.
    QString error() const { return m_error; }

    // How long a lab waits for the others: a wide lab runs for a minute at most, so this leaves
    // room for a queue of them and still ends within a test's time-out.
    static constexpr std::chrono::seconds defaultPatience{600};

private:
    int m_table = -1;
    int m_share = -1;
    QString m_error;
};

}  // namespace velmora::test
