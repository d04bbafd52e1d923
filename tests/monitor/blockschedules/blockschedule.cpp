/*
 * Turns a seed into a list of steps, and a step into a line of text. `randomSchedule` draws the
 * steps in one pass, then goes over them again with a second engine to add what happens alongside.
 * Each draw moves its engine on, so the number and order of draws are part of what a seed means:
 * one more, one fewer or a swap changes the steps that follow, and recorded seeds would then
 * replay something else. `describeStep` puts the text for both halves of a step together.
 */
#include "blockschedule.h"

#include <array>
#include <random>
#include <utility>

namespace velmora::test {

namespace {

using Kind = ScheduleStep::Kind;

// How often each step comes, against the others.
constexpr std::array<std::pair<Kind, int>, 20> stepWeights{{
    {Kind::userBlock, 12},    {Kind::userUnblock, 5},     {Kind::otherBlock, 5},
    {Kind::otherUnblock, 3},  {Kind::scan, 12},           {Kind::tick, 12},
    {Kind::pass, 6},          {Kind::leave, 7},           {Kind::comeBack, 7},
    {Kind::move, 5},          {Kind::takeAddress, 4},     {Kind::answerWithError, 5},
    {Kind::readBackFails, 5}, {Kind::passwordChanged, 1}, {Kind::signInSaved, 2},
    {Kind::signInsBusy, 2},   {Kind::changesBusy, 3},     {Kind::routerDown, 3},
    {Kind::ownerRule, 2},     {Kind::restart, 3},
}};

// Draws from the engine alone, whose numbers the standard fixes: the distributions of the
// standard library differ between implementations, and a seed must replay anywhere.
class Draw {
public:
    explicit Draw(std::uint64_t seed) : m_engine(seed) {}
    int below(int bound) {
        // `bound` must be above zero, since a remainder by zero is undefined. The result runs from
        // 0 to `bound - 1`.
        return static_cast<int>(m_engine() % static_cast<std::uint64_t>(bound));
    }
    // Both ends can come up: `between(1, 30)` is 1 plus a number from 0 to 29.
    int between(int low, int high) { return low + below(high - low + 1); }

private:
    std::mt19937_64 m_engine;
};

// Picks a kind in proportion to its weight by walking the table and taking each weight off the
// number drawn. The weights add up to 104. A draw of 20 passes `userBlock` (20 - 12 = 8) and
// `userUnblock` (8 - 5 = 3), then stops at `otherBlock`, as 3 is below 5. Changing a weight or the
// table's order changes what existing seeds give.
Kind drawKind(Draw& draw) {
    int total = 0;
    for (const auto& [kind, weight] : stepWeights)
        total += weight;
    int left = draw.below(total);
    for (const auto& [kind, weight] : stepWeights) {
        if (left < weight)
            return kind;
        left -= weight;
    }
    // Not reached while the weights are positive: `left` starts below their sum.
    return Kind::tick;
}

int drawMinutes(Kind kind, Draw& draw) {
    switch (kind) {
        case Kind::userBlock:
        case Kind::otherBlock:
            // One block in four is for good and takes a single draw; the others take a second one
            // for their length.
            return draw.below(4) == 0 ? 0 : draw.between(1, 30);
        case Kind::pass:
            return draw.between(1, 70);
        case Kind::signInsBusy:
        case Kind::changesBusy:
        case Kind::routerDown:
            return draw.between(1, 60);
        // These kinds take no draw at all, so the kind decides where the engine stands for the
        // next step.
        default:
            return 0;
    }
}

QString deviceName(int device) {
    return QString(QChar(u'A' + device));
}

// Seeds the second program's draw, apart from the steps' own.
constexpr std::uint64_t alongsideStream = 0x5eC0'4D9A'11A5'0001;

QString describeAlongside(const ScheduleStep& step) {
    switch (step.alongside) {
        case ScheduleStep::Alongside::nothing:
            return QString();
        case ScheduleStep::Alongside::expiry:
            return QStringLiteral(", the second program's expiry pass alongside");
        case ScheduleStep::Alongside::unblock:
            return QStringLiteral(", the second program unblocks ") +
                   deviceName(step.alongsideDevice) + QStringLiteral(" alongside");
        case ScheduleStep::Alongside::scan:
            return QStringLiteral(", the second program's scan alongside");
    }
    return QString();
}

// Declared ahead because `describeStep` uses it before its definition; both unnamed namespaces in
// one source file are the same namespace.
QString describeOwnStep(const ScheduleStep& step);

}  // namespace

QList<ScheduleStep> randomSchedule(std::uint64_t seed) {
    Draw draw(seed);
    QList<ScheduleStep> steps;
    const int length = draw.between(10, 40);
    for (int i = 0; i < length; ++i) {
        ScheduleStep step;
        step.kind = drawKind(draw);
        // Device and address are drawn for every kind, even one that reads neither.
        step.device = draw.below(scheduleDevices);
        step.other = draw.below(scheduleAddresses);
        step.minutes = drawMinutes(step.kind, draw);
        // Here `other` numbers a device, not an address. The offset is 1 or 2, so the result is
        // never the device itself: device 2 with offset 1 gives (2 + 1) % 3 = 0.
        if (step.kind == Kind::takeAddress)
            step.other = (step.device + 1 + draw.below(scheduleDevices - 1)) % scheduleDevices;
        steps.append(step);
    }
    // A separate engine, so these draws leave the steps above as they are.
    Draw alongside(seed ^ alongsideStream);
    for (ScheduleStep& step : steps) {
        // Three steps in four keep `nothing`, and take one draw instead of three.
        if (alongside.below(4) != 0)
            continue;
        // Relies on the order of the enumerators: 1 to 3 are `expiry`, `unblock` and `scan`. A new
        // one stays undrawn until this range grows, and growing it changes existing seeds.
        step.alongside = static_cast<ScheduleStep::Alongside>(alongside.between(1, 3));
        step.alongsideDevice = alongside.below(scheduleDevices);
    }
    return steps;
}

// Works on its own copy. `alongsideDevice` keeps its number, which `describeAlongside` reads for
// `unblock` only.
QList<ScheduleStep> withoutSecondProgram(QList<ScheduleStep> steps) {
    for (ScheduleStep& step : steps)
        step.alongside = ScheduleStep::Alongside::nothing;
    return steps;
}

QString describeStep(const ScheduleStep& step) {
    return describeOwnStep(step) + describeAlongside(step);
}

namespace {

QString describeOwnStep(const ScheduleStep& step) {
    const QString device = deviceName(step.device);
    // Zero reads as "for good", which suits the blocks; the other kinds that print a length are
    // drawn with at least one minute.
    const QString length = step.minutes == 0
                               ? QStringLiteral("for good")
                               : QString::number(step.minutes) + QStringLiteral(" min");
    // Without a default, compilers can warn when a new kind has no text here.
    switch (step.kind) {
        case Kind::userBlock:
            return QStringLiteral("user blocks ") + device + u' ' + length;
        case Kind::userUnblock:
            return QStringLiteral("user unblocks ") + device;
        case Kind::otherBlock:
            return QStringLiteral("other program blocks ") + device + u' ' + length;
        case Kind::otherUnblock:
            return QStringLiteral("other program unblocks ") + device;
        case Kind::scan:
            return QStringLiteral("1 min, scan");
        case Kind::tick:
            return QStringLiteral("30 s, expiry pass");
        case Kind::pass:
            return length + QStringLiteral(" pass");
        case Kind::leave:
            return device + QStringLiteral(" leaves");
        case Kind::comeBack:
            return device + QStringLiteral(" comes back");
        case Kind::move:
            return device + QStringLiteral(" moves to address ") + QString::number(step.other);
        case Kind::takeAddress:
            return device + QStringLiteral(" takes the address of ") + deviceName(step.other);
        case Kind::answerWithError:
            return QStringLiteral("next change made, answered with an error");
        case Kind::readBackFails:
            return QStringLiteral("next list read fails");
        case Kind::passwordChanged:
            return QStringLiteral("owner changes the router's password");
        case Kind::signInSaved:
            return QStringLiteral("user saves the router's sign-in");
        case Kind::signInsBusy:
            return QStringLiteral("sign-ins locked ") + length;
        case Kind::changesBusy:
            return QStringLiteral("changes refused (busy) ") + length;
        case Kind::routerDown:
            return QStringLiteral("router down ") + length;
        case Kind::ownerRule:
            return QStringLiteral("owner blocks by hand (address ") + QString::number(step.other) +
                   u')';
        case Kind::restart:
            return QStringLiteral("program restarts");
    }
    return QString();
}

}  // namespace

}  // namespace velmora::test
