#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace velmora::test {

// One step of a random schedule of a block's life. Its numbers are drawn with the step and
// read against the world as it stands when the step runs: a step that does not apply then
// (a device leaving that is away already) does nothing.
struct ScheduleStep {
    enum class Kind {
        userBlock,        // the user blocks `device` for `minutes` (0: for good)
        userUnblock,      // the user gives `device` its internet back
        otherBlock,       // another program blocks `device` for `minutes` (0: for good)
        otherUnblock,     // another program lifts the block of `device`
        scan,             // a minute passes, then a scan (which reads the router when due)
        tick,             // the block timer: 30 s pass, then an expiry pass
        pass,             // `minutes` pass: the block timer every 30 s, a scan every minute
        leave,            // `device` leaves the network
        comeBack,         // `device` comes back, on its last address when that is free
        move,             // `device` takes the free address numbered `other`
        takeAddress,      // `device` takes the last address of `other`, which is away
        answerWithError,  // the router's next change is made, then answered with an error
        readBackFails,    // the router's next list read fails
        passwordChanged,  // the owner changes the router's password
        signInSaved,      // the user saves the router's current sign-in
        signInsBusy,      // for `minutes` the router refuses sign-ins, locked for that long
        changesBusy,      // for `minutes` the router refuses every block and unblock ("Busy.")
        routerDown,       // for `minutes` the router does not answer
        ownerRule,        // the owner blocks by hand: a device of no schedule, or address `other`
        restart,          // the program ends and starts again
    };
    Kind kind = Kind::tick;
    int device = 0;
    int other = 0;
    int minutes = 0;

    // What a second program keeping the same history does at the same time, begun with the step.
    enum class Alongside {
        nothing,
        expiry,   // its block timer: an expiry pass
        unblock,  // its user gives `alongsideDevice` its internet back
        scan,     // a scan of its own, with its poll and expiry pass
    };
    Alongside alongside = Alongside::nothing;
    int alongsideDevice = 0;
};

// The devices a schedule blocks, and the addresses they may hold.
inline constexpr int scheduleDevices = 3;
inline constexpr int scheduleAddresses = 6;

// The steps of the schedule `seed`: the same seed gives the same steps on every machine. What
// the second program does alongside is drawn apart, so a seed's own steps stay what they were
// before there was a second program.
QList<ScheduleStep> randomSchedule(std::uint64_t seed);
// The same steps with nothing alongside: a schedule as it was played before there was a second
// program.
QList<ScheduleStep> withoutSecondProgram(QList<ScheduleStep> steps);

// One line for a person reading a failure: "block B 12 min", "B moves to .23".
QString describeStep(const ScheduleStep& step);

}  // namespace velmora::test
