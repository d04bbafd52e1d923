/*
 * Plays a list of steps against two monitors that share one scripted router, one history file and
 * one manual clock, and returns the breaches it finds. For each step the world is shown first,
 * then the second program's task is begun, the step is performed, and that task is finished.
 * Afterwards the world is healed and the clock run past the last end of a block before the checks.
 * Records are read from the history file each time they are needed, not kept here. The first
 * monitor's tasks go through runMonitor, which counts the sign-ins they caused.
 */
#include "schedulerun.h"

#include "blockinvariants.h"

#include "support/routermonitortest.h"
#include "support/runtask.h"

#include <QCoreApplication>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace velmora::test {

namespace {

using namespace std::chrono_literals;
using Kind = ScheduleStep::Kind;

const QString user = QStringLiteral("admin");

// The count is part of the text, so each change gives a password not used before: "secret0" at the
// start, "secret1" after the first change.
QString password(int changes) {
    return QStringLiteral("secret%1").arg(changes);
}

}  // namespace

// Written at once, as the writer thread would write it, and answered on the event loop's next
// turn: the other program's task runs in between, as it would while the writer thread works, and
// a seed still replays the same way every time. While a program ends, its writer waits for its
// saves without the event loop, as it waits for the real writer thread: those are answered at
// once.
QFuture<std::optional<QString>> ScheduleRun::SaveAnswers::save(const NetworkHistory& history) {
    QFuture<std::optional<QString>> saving = saveHistoryInBackground(history);
    saving.waitForFinished();
    if (m_atOnce)
        return saving;
    // QPromise can be moved but not copied; sharing it lets the timer's callback hold it after
    // this function has returned its future.
    auto answer = std::make_shared<QPromise<std::optional<QString>>>();
    answer->start();
    ++m_inFlight;
    // The callback uses this object, so it must still exist when the timer fires; endProgram
    // drains m_inFlight for that reason.
    QTimer::singleShot(0, [this, answer, outcome = saving.result()] {
        --m_inFlight;
        answer->addResult(outcome);
        answer->finish();
    });
    return answer->future();
}

// m_inFlight counts the saves of both programs, so this waits for the other program's answers too.
// The flag is set only around the reset, because the same object goes on answering the program
// that stays, or the one started next.
void ScheduleRun::SaveAnswers::endProgram(std::unique_ptr<NetworkMonitor>& program) {
    while (m_inFlight > 0)
        QCoreApplication::processEvents();
    m_atOnce = true;
    program.reset();
    m_atOnce = false;
}

// The router's password and the stored sign-in must agree before startMonitor, which scans at
// once. The second program starts after that first scan has finished.
ScheduleRun::ScheduleRun(RouterKind kind, HistoryBlockWriter& other)
    : m_world(kind, m_router), m_other(other) {
    m_router->accepts = RouterSignIn{user, password(0)};
    m_signIns.signIns.insert(homeGatewayMAC, *m_router->accepts);
    startMonitor();
    startSecondProgram();
}

// Ending both programs here, rather than leaving it to the members' destruction, lets pending
// answers arrive while m_saves still exists and has the last saves answered at once.
ScheduleRun::~ScheduleRun() {
    m_saves.endProgram(m_second);
    m_saves.endProgram(m_monitor);
}

// Its router calls go to m_secondCalls, so noteSignIns, which reads the router's own list, does
// not count them.
void ScheduleRun::startSecondProgram() {
    MonitorServices services = homeMonitorServices(
        m_clock, std::make_unique<ScriptedRouterDetector>(m_router, &m_secondCalls), m_signIns,
        &m_secondSources);
    services.saveScannedHistory = m_saves.saver();
    m_second = std::make_unique<NetworkMonitor>(std::move(services));
    m_secondSources->findings.arpRows = m_world.neighbours();
    runTask(m_second->scan());
}

// The caller must have shown the router already: only the neighbour table is refreshed here. The
// returned task has begun and must be run to its end by the caller.
std::optional<QCoro::Task<>> ScheduleRun::beginAlongside(const ScheduleStep& step) {
    m_secondSources->findings.arpRows = m_world.neighbours();
    switch (step.alongside) {
        case ScheduleStep::Alongside::nothing:
            return std::nullopt;
        case ScheduleStep::Alongside::expiry:
            return m_second->expireBlocks();
        case ScheduleStep::Alongside::unblock: {
            const QString mac = m_world.device(step.alongsideDevice).mac;
            // The record is read before the unblock begins, since the unblock may remove it.
            m_world.touchedBySchedule(step.alongsideDevice, record(mac));
            return m_second->unblockDevice(mac);
        }
        case ScheduleStep::Alongside::scan:
            return m_second->scan();
    }
    return std::nullopt;
}

// On a restart the former monitor must have ended through endProgram first. m_sources is filled
// anew here and then belongs to the new monitor's services.
void ScheduleRun::startMonitor() {
    MonitorServices services = scriptedRouterServices(m_clock, m_router, m_signIns, &m_sources);
    services.saveScannedHistory = m_saves.saver();
    m_monitor = std::make_unique<NetworkMonitor>(std::move(services));
    runMonitor([&] { return m_monitor->scan(); }, Caller::scan);
}

// The task is begun here, after the world is shown: a task runs as soon as it is made.
template <typename Begin>
void ScheduleRun::runMonitor(Begin begin, Caller caller) {
    // Shown again for every task, because steps such as scan and tick move the clock after play
    // showed the router.
    m_world.showRouter(m_clock.now());
    m_sources->findings.arpRows = m_world.neighbours();
    runTask(begin());
    noteSignIns(caller);
}

// Each conversation begins with detection. One that reads the router is a poll, which has its
// own limit; the others outside the user's steps are the expiry's. In a scan, a conversation that
// stopped at a refused sign-in may be the poll's: there only lifts that got past it count.
void ScheduleRun::noteSignIns(Caller caller) {
    // For example, a scan with the calls detect, signIn, snapshot, detect, signIn, unblock holds
    // two conversations: the first reads and is left out, the second lifts and adds one sign-in.
    // With detect and signIn alone, a scan adds none, but the block timer adds one.
    const QStringList& calls = m_router->calls;
    qsizetype signIns = 0;
    bool reads = false;
    bool changes = false;
    const auto endConversation = [&] {
        const bool expiry = caller == Caller::expiry || (caller == Caller::scan && changes);
        if (expiry && !reads) {
            for (qsizetype i = 0; i < signIns; ++i)
                m_expirySignIns.append(m_clock.now());
        }
        signIns = 0;
        reads = false;
        changes = false;
    };
    // The position is kept between tasks, so each call is counted once. The first "detect" closes
    // an empty conversation, which adds nothing.
    for (; m_callsSeen < calls.size(); ++m_callsSeen) {
        const QString& call = calls[m_callsSeen];
        if (call.startsWith(QStringLiteral("detect")))
            endConversation();
        signIns += call.startsWith(QStringLiteral("signIn")) ? 1 : 0;
        reads = reads || call == QStringLiteral("snapshot");
        changes = changes || call.startsWith(QStringLiteral("unblock")) ||
                  call == QStringLiteral("blockedMACs");
    }
    // No "detect" follows the last conversation, so it is closed here.
    endConversation();
}

// A scan takes the place of the expiry pass on its turn: 120 s with a scan every 60 s gives
// expiry, scan, expiry, scan. A remainder under 30 s is not played, so 100 s stops at 90.
void ScheduleRun::passTime(std::chrono::seconds length, std::chrono::seconds scanEvery) {
    for (std::chrono::seconds passed = 30s; passed <= length; passed += 30s) {
        m_clock.advance(30s);
        if (passed % scanEvery == 0s)
            runMonitor([&] { return m_monitor->scan(); }, Caller::scan);
        else
            runMonitor([&] { return m_monitor->expireBlocks(); }, Caller::expiry);
    }
}

// Saves the password the router accepts now, so a sign-in that went stale through passwordChanged
// works again.
void ScheduleRun::userSavesSignIn() {
    runMonitor([&] { return m_monitor->saveRouterSignIn(user, m_router->accepts->password); },
               Caller::user);
    m_restarts.append(m_clock.now());
}

QMap<QString, BlockEntry> ScheduleRun::records() const {
    return loadHistory(homeGatewayMAC).blocks.value_or(QMap<QString, BlockEntry>());
}

std::optional<BlockEntry> ScheduleRun::record(const QString& mac) const {
    const QMap<QString, BlockEntry> blocks = records();
    // Without this check, value() would return a default entry for a MAC that has no record.
    if (!blocks.contains(mac))
        return std::nullopt;
    return blocks.value(mac);
}

// Zero minutes stands for a block without an end; 5 minutes gives the clock's time plus 300 s.
std::optional<QDateTime> ScheduleRun::endOf(int minutes) const {
    if (minutes == 0)
        return std::nullopt;
    return m_clock.now().addSecs(minutes * 60);
}

void ScheduleRun::perform(const ScheduleStep& step) {
    const QString mac = m_world.device(step.device).mac;
    const QDateTime now = m_clock.now();
    switch (step.kind) {
        case Kind::userBlock: {
            // Told before the block, while the file still holds the record from before this step.
            m_world.touchedBySchedule(step.device, record(mac));
            const Device device = deviceWithMAC(mac);
            runMonitor([&] { return m_monitor->blockDevice(device, endOf(step.minutes)); },
                       Caller::user);
            m_restarts.append(now);
            break;
        }
        case Kind::userUnblock:
            m_world.touchedBySchedule(step.device, record(mac));
            runMonitor([&] { return m_monitor->unblockDevice(mac); }, Caller::user);
            break;
        case Kind::otherBlock: {
            m_world.touchedBySchedule(step.device, record(mac));
            std::optional<QString> address;
            // The record is written only when the router took the rule, with the address the world
            // filled in.
            if (m_world.otherProgramBlocks(step.device, records(), address))
                m_other.record(mac, BlockEntry{endOf(step.minutes), now, address});
            m_restarts.append(now);
            break;
        }
        case Kind::otherUnblock: {
            m_world.touchedBySchedule(step.device, record(mac));
            // When the router refuses, the rule stands and so does its record.
            if (m_world.otherProgramUnblocks(step.device, records()))
                m_other.remove(mac);
            break;
        }
        case Kind::scan:
            m_clock.advance(60s);
            runMonitor([&] { return m_monitor->scan(); }, Caller::scan);
            break;
        case Kind::tick:
            m_clock.advance(30s);
            runMonitor([&] { return m_monitor->expireBlocks(); }, Caller::expiry);
            break;
        case Kind::pass:
            passTime(std::chrono::minutes(step.minutes), 60s);
            break;
        case Kind::leave:
            m_world.leave(step.device);
            break;
        case Kind::comeBack:
            m_world.comeBack(step.device);
            break;
        case Kind::move:
            m_world.move(step.device, step.other);
            break;
        case Kind::takeAddress:
            m_world.takeAddress(step.device, step.other);
            break;
        case Kind::answerWithError:
            m_router->failuresAfterChange.append(
                RouterError::unexpected(QStringLiteral("The router answered with an error.")));
            break;
        case Kind::readBackFails:
            m_router->readBackFailures.append(
                RouterError::unexpected(QStringLiteral("The router's list could not be read.")));
            break;
        case Kind::passwordChanged:
            // Only the router changes; the stored sign-in stays stale until signInSaved, or until
            // play saves it after the last step.
            m_router->accepts->password = password(++m_passwordChanges);
            break;
        case Kind::signInSaved:
            userSavesSignIn();
            break;
        case Kind::signInsBusy:
            m_world.refuseSignIns(now, step.minutes);
            break;
        case Kind::changesBusy:
            m_world.refuseChanges(now, step.minutes);
            break;
        case Kind::routerDown:
            m_world.goDown(now, step.minutes);
            break;
        case Kind::ownerRule:
            m_world.ownerBlocks(step.other, records());
            break;
        case Kind::restart:
            // The old program must be gone, with its saves answered, before the new one scans.
            // Assigning over m_monitor alone would build the new one while the old still lived.
            m_saves.endProgram(m_monitor);
            startMonitor();
            m_restarts.append(now);
            break;
    }
}

// Both call positions move only while tracing, so the first step told also lists the calls made by
// the constructor.
void ScheduleRun::tell(const QString& what) {
    if (!trace)
        return;
    QStringList told{m_clock.now().toString(Qt::ISODate) + u' ' + what};
    for (; m_callsTold < m_router->calls.size(); ++m_callsTold)
        told.append(QStringLiteral("    router: ") + m_router->calls[m_callsTold]);
    for (; m_secondCallsTold < m_secondCalls.size(); ++m_secondCallsTold)
        told.append(QStringLiteral("    router, second program: ") +
                    m_secondCalls[m_secondCallsTold]);
    const QMap<QString, BlockEntry> blocks = records();
    for (auto entry = blocks.cbegin(); entry != blocks.cend(); ++entry) {
        told.append(
            QStringLiteral("    record: %1 until %2 made %3 at %4")
                .arg(entry.key(),
                     entry->until ? entry->until->toString(Qt::ISODate) : QStringLiteral("ever"),
                     entry->createdAt.toString(Qt::ISODate),
                     entry->address.value_or(QStringLiteral("-"))));
    }
    told.append(
        QStringLiteral("    shown blocked: ") +
        QStringList(m_monitor->blockedMACs().cbegin(), m_monitor->blockedMACs().cend()).join(u' '));
    if (const std::optional<QString>& error = m_monitor->blockError())
        told.append(QStringLiteral("    block error: ") + *error);
    trace(told.join(u'\n'));
}

QStringList ScheduleRun::play(const QList<ScheduleStep>& steps) {
    for (const ScheduleStep& step : steps) {
        m_world.showRouter(m_clock.now());
        // Begun before the step and finished after it, so the two programs' work can interleave at
        // the points where either waits.
        std::optional<QCoro::Task<>> alongside = beginAlongside(step);
        perform(step);
        if (alongside)
            runTask(std::move(*alongside));
        tell(describeStep(step));
    }

    // Devices come back before the barred addresses are filled, because a newcomer may take only
    // an address that no device holds.
    m_world.heal();
    m_world.fillBarredAddresses(records());
    // Skipped when the stored sign-in is still right, since saving it would also add an entry to
    // m_restarts.
    if (m_signIns.signIns.value(homeGatewayMAC) != *m_router->accepts)
        userSavesSignIn();
    QDateTime lastEnd = m_clock.now();
    // Blocks without an end do not move lastEnd, nor do ends already past, so the rest is never
    // negative. With ends 10 and 40 minutes ahead, it counts from 40.
    for (const BlockEntry& entry : records())
        lastEnd = std::max(lastEnd, entry.until.value_or(lastEnd));
    // Past the last end, then through the longest wait between two lifts and the try after it.
    const qint64 rest = m_clock.now().secsTo(lastEnd) +
                        2 * NetworkMonitor::liftRetryLongestWait.count() +
                        NetworkMonitor::routerPollInterval.count();
    passTime(std::chrono::seconds(rest), NetworkMonitor::routerPollInterval);
    // A last reading, so that what is shown is the router's word of now.
    m_clock.advance(NetworkMonitor::routerPollInterval);
    runMonitor([&] { return m_monitor->scan(); }, Caller::scan);
    tell(QStringLiteral("healed, past every end"));

    // Only the first monitor's shown blocks and expiry sign-ins are checked; the second program
    // counts through the records and the router it shares.
    QStringList breaches =
        endStateBreaches(m_world, records(), m_monitor->blockedMACs(), m_clock.now());
    breaches += signInRateBreaches(m_expirySignIns, m_restarts);
    return breaches;
}

}  // namespace velmora::test
