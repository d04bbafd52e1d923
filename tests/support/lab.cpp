/*
 * Builds a LAN of network namespaces by running scripts/lab.sh and the ip tool as child processes,
 * then runs commands inside its nodes. The constructor checks for root and ip, takes a share of
 * the machine's neighbour table, creates the namespaces and starts the name server and NetBIOS
 * responders. Failures of these steps leave their text in m_error, which makes isReady() false.
 * Commands enter a node through "ip netns exec" and are waited for, handed to the caller or kept
 * in m_background. Teardown ends the background processes before the script destroys the
 * namespaces.
 */
#include "support/lab.h"

#include "support/lablock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace velmora::test {

namespace {

QString labScript() {
    return QStringLiteral(VELMORA_SOURCE_DIR "/scripts/lab.sh");
}

QString netbiosResponder() {
    return QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/netbiosresponder.py");
}

QProcessEnvironment toolEnvironment() {
    // ip, sysctl and dnsmasq live in the sbin folders, which a plain user's PATH may lack.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The sbin folders go in front and the user's own PATH follows, so python3 and the like are
    // still found.
    environment.insert(QStringLiteral("PATH"),
                       QStringLiteral("/usr/local/sbin:/usr/sbin:/sbin:") +
                           environment.value(QStringLiteral("PATH")));
    return environment;
}

// Arguments for the program ip, not a whole command line: {"true"} in vlab7x0 becomes "netns exec
// vlab7x0 true".
QStringList inNamespace(const QString& namespaceName, const QStringList& command) {
    return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), namespaceName} + command;
}

QString reverseZoneName(const QString& ip) {
    QStringList octets = ip.split(u'.');
    std::reverse(octets.begin(), octets.end());
    return octets.join(u'.') + QStringLiteral(".in-addr.arpa");
}

// Together with the process ID this makes a lab's name unique; atomic, so labs made on different
// threads get different numbers.
std::atomic<int> labsMade{0};

// A /24 sweep needs 253 neighbour entries, a /22 sweep 1021 of the table's 1024.
bool needsWholeNeighbourTable(const QString& subnet) {
    // A subnet without a prefix length reads as 0 and so counts as wide.
    return subnet.section(u'/', 1).toInt() < 24;
}

// The kernel's limit on neighbour entries of all namespaces together (only this machine's own
// namespace has the setting).
std::optional<int> neighbourLimit() {
    QFile file(QStringLiteral("/proc/sys/net/ipv4/neigh/default/gc_thresh3"));
    bool ok = false;
    // `ok` stays false when the file does not open, so a missing setting gives nullopt and not a
    // limit of 0.
    const int limit = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt(&ok) : 0;
    return ok ? std::optional(limit) : std::nullopt;
}

// How many labs of a /24 share the table at once: each may sweep its subnet and hold an entry
// for every address for seconds. The room of one more is left for everything else (the labs'
// nodes learning each other, this machine's own neighbours); past the limit the kernel drops
// the packet that needed a new entry, and a lab's query then goes unanswered.
int neighbourTableSharers() {
    constexpr int entriesPerLab = 256;
    // A limit of 1024 gives 1024 / 256 - 1 = 3 labs, 4096 gives 15. An unreadable limit counts as
    // 1024, and a tiny one still lets a single lab run.
    return std::max(1, neighbourLimit().value_or(1024) / entriesPerLab - 1);
}

// How many neighbour entries all namespaces hold now, counting those still being torn down.
std::optional<int> neighbourEntries() {
    QFile file(QStringLiteral("/proc/net/stat/arp_cache"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    file.readLine();  // the column names
    bool ok = false;
    // The first column is the entry count of the whole table, repeated in the row of every CPU, so
    // one row is enough. It is hexadecimal: 0000001f means 31.
    const int entries = file.readLine().split(' ').value(0).toInt(&ok, 16);
    return ok ? std::optional(entries) : std::nullopt;
}

}  // namespace

// setns() moves only the calling thread, so the way home is read from thread-self, and the object
// must be destroyed on the thread that made it. When either descriptor cannot be opened the thread
// stays where it is and entered() is false.
LabNamespaceEntry::LabNamespaceEntry(const QString& namespaceName) {
    m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const QByteArray path = "/run/netns/" + namespaceName.toUtf8();
    const int target = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (m_home >= 0 && target >= 0)
        m_entered = ::setns(target, CLONE_NEWNET) == 0;
    // The thread's membership keeps the namespace alive, so this descriptor is not needed for the
    // stay; m_home is, for the way back.
    if (target >= 0)
        ::close(target);
}

LabNamespaceEntry::~LabNamespaceEntry() {
    if (m_entered)
        ::setns(m_home, CLONE_NEWNET);
    if (m_home >= 0)
        ::close(m_home);
}

QString Lab::unavailableReason() {
    if (::geteuid() != 0)
        return QStringLiteral("the lab of network namespaces needs root (CI runs as root); "
                              "run this test as root to include it");
    // Searches the PATH that the tools are later started with, so an ip found here is also found
    // by runLabTool().
    const QString path = toolEnvironment().value(QStringLiteral("PATH"));
    if (QStandardPaths::findExecutable(QStringLiteral("ip"), path.split(u':')).isEmpty())
        return QStringLiteral("the lab needs the ip tool (Debian package iproute2)");
    return {};
}

Lab::Lab(LabConfig config)
    : m_name(QStringLiteral("vlab%1x%2").arg(::getpid()).arg(labsMade.fetch_add(1))) {
    if (const QString reason = unavailableReason(); !reason.isEmpty()) {
        m_error = reason;
        return;
    }
    const bool wide = needsWholeNeighbourTable(config.subnet);
    // Taken before anything is built. As a member it is destroyed only after the destructor's
    // body, so the share lasts until tearDown() has removed the namespaces.
    m_neighbourTableShare = std::make_unique<LabNeighbourTableLock>(
        wide ? LabNeighbourTableLock::Use::Alone : LabNeighbourTableLock::Use::Shared,
        neighbourTableSharers(), LabNeighbourTableLock::defaultPatience);
    if (!m_neighbourTableShare->isHeld()) {
        m_error = QStringLiteral("the lab could not start: ") + m_neighbourTableShare->error();
        return;
    }
    script({QStringLiteral("prune")});
    if (build(config))
        startResponders(config);
}

Lab::~Lab() {
    tearDown();
}

// `output` is filled on failure too. A failure replaces m_error and nothing clears it again, so
// from then on isReady() is false, also when the call came from crowdNeighbourTable().
bool Lab::script(const QStringList& arguments, QByteArray* output) {
    const LabRunResult result = runLabTool(QStringLiteral("/bin/sh"),
                                           QStringList{labScript()} + arguments);
    if (output)
        *output = result.output;
    if (!result.finished || result.exitCode != 0) {
        m_error = QStringLiteral("lab.sh %1 failed: %2")
                      .arg(arguments.value(0), QString::fromUtf8(result.errors));
        return false;
    }
    return true;
}

bool Lab::build(const LabConfig& config) {
    QStringList arguments{QStringLiteral("create"), m_name, QStringLiteral("--subnet"),
                          config.subnet, QStringLiteral("--gateway-mac"), config.gatewayMAC};
    for (const LabHostSpec& spec : config.hosts) {
        QString host = spec.mac;
        if (spec.ip)
            host += QStringLiteral(",ip=") + *spec.ip;
        if (spec.allowsICMPDatagrams)
            host += QStringLiteral(",ping");
        if (spec.ignoresPing)
            host += QStringLiteral(",noicmp");
        arguments << QStringLiteral("--host") << host;
    }
    m_prefixLength = config.subnet.section(u'/', 1).toInt();
    QByteArray output;
    if (!script(arguments, &output))
        return false;
    // Expected are "gateway <namespace> <ip> <mac>" and "host <field> <namespace> <ip> <mac>",
    // where the second field of a host is not used. Other lines are skipped, among them the empty
    // one after the last line break.
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 4 && fields[0] == "gateway")
            m_gateway = {QString::fromUtf8(fields[1]), QString::fromUtf8(fields[2]),
                         QString::fromUtf8(fields[3])};
        else if (fields.size() == 5 && fields[0] == "host")
            m_hosts.append({QString::fromUtf8(fields[2]), QString::fromUtf8(fields[3]),
                            QString::fromUtf8(fields[4])});
    }
    // startResponders() pairs config.hosts with m_hosts by index, so the counts must agree before
    // it runs.
    if (m_gateway.namespaceName.isEmpty() || m_hosts.size() != config.hosts.size()) {
        m_error = QStringLiteral("lab.sh create printed an unexpected topology");
        return false;
    }
    return true;
}

bool Lab::startResponders(const LabConfig& config) {
    QStringList ptrRecords;
    for (int index = 0; index < config.hosts.size(); ++index) {
        const LabHostSpec& spec = config.hosts[index];
        if (spec.reverseName)
            ptrRecords << QStringLiteral("--ptr-record=%1,%2")
                              .arg(reverseZoneName(m_hosts[index].ip), *spec.reverseName);
        if (spec.netbiosName) {
            QStringList command{QStringLiteral("python3"), netbiosResponder(),
                                QStringLiteral("--name"), *spec.netbiosName};
            if (spec.netbiosGroup)
                command << QStringLiteral("--group") << *spec.netbiosGroup;
            if (!startInBackground(m_hosts[index], command, QStringLiteral("ready")))
                return false;
        }
    }
    // Reverse names win: with any PTR record, dnsmasq is started even if a silent server was asked
    // for.
    if (config.silentNameServer && ptrRecords.isEmpty()) {
        // Binds before it prints, so no query sent after "ready" can miss the socket. The flush is
        // needed because Python buffers output to a pipe, and the text would otherwise not arrive
        // before the time limit.
        const QString server = QStringLiteral(
                                   "import socket,sys\n"
                                   "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                                   "s.bind(('%1',53))\n"
                                   "print('ready',flush=True)\n"
                                   "while True: s.recvfrom(4096)\n")
                                   .arg(m_gateway.ip);
        return startInBackground(m_gateway, {QStringLiteral("python3"), QStringLiteral("-c"), server},
                                 QStringLiteral("ready"));
    }
    if (ptrRecords.isEmpty())
        return true;
    // Knows only the lab's PTR records and answers everything else itself: no query leaves.
    const QStringList dnsmasq =
        QStringList{QStringLiteral("dnsmasq"), QStringLiteral("--keep-in-foreground"),
                    QStringLiteral("--conf-file=/dev/null"), QStringLiteral("--no-resolv"),
                    QStringLiteral("--no-hosts"), QStringLiteral("--bogus-priv"),
                    QStringLiteral("--bind-interfaces"), QStringLiteral("--pid-file="),
                    QStringLiteral("--log-facility=-"),
                    QStringLiteral("--listen-address=") + m_gateway.ip} +
        ptrRecords;
    // dnsmasq logs "started" once it is up; --log-facility=- sends the log to standard error,
    // which startInBackground() merges into what it reads.
    return startInBackground(m_gateway, dnsmasq, QStringLiteral("started"));
}

namespace {

bool finishWhileServing(QProcess& process, std::chrono::milliseconds timeLimit) {
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    deadline.start(timeLimit);
    // A process that has already ended emits no further finished(), and the loop would then run
    // until the deadline.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    return process.state() == QProcess::NotRunning;
}

}  // namespace

// The folder matches the XDG_DATA_HOME that labHomeEnvironment() sets for the same `home`. Empty
// `lines` give false, as a write of 0 bytes counts as failed.
bool writeLabVendorCache(const QString& home, const QByteArray& lines) {
    const QString support = home + QStringLiteral("/.local/share/Corvane");
    if (!QDir().mkpath(support))
        return false;
    QFile vendors(support + QStringLiteral("/vendors.txt"));
    QFile format(support + QStringLiteral("/vendors.format"));
    return vendors.open(QIODevice::WriteOnly) && vendors.write(lines) > 0 &&
           format.open(QIODevice::WriteOnly) && format.write("manuf") > 0;
}

LabRunResult runLabTool(const QString& program, const QStringList& arguments,
                        std::chrono::milliseconds timeLimit, bool serveEvents) {
    QProcess process;
    process.setProcessEnvironment(toolEnvironment());
    process.start(program, arguments);
    LabRunResult result;
    if (!process.waitForStarted())
        return result;
    // waitForFinished() blocks the thread's event loop, so a server living in the test could not
    // answer the program; finishWhileServing() spins a loop instead.
    if (!(serveEvents ? finishWhileServing(process, timeLimit)
                      : process.waitForFinished(int(timeLimit.count())))) {
        // The result keeps finished = false and exitCode = -1, but the output printed up to the
        // kill is still collected below.
        process.kill();
        process.waitForFinished();
    } else {
        result.finished = process.exitStatus() == QProcess::NormalExit;
        result.exitCode = process.exitCode();
    }
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

LabRunResult Lab::run(const LabNode& node, const QStringList& command,
                      const LabRunOptions& options) const {
    QStringList wrapped = command;
    // setpriv runs inside the namespace because entering it needs root; privileges are dropped
    // only afterwards. The "--" keeps the command's own options from being read as setpriv's.
    if (options.unprivileged)
        wrapped = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                              QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                              QStringLiteral("--")} +
                  command;
    return runLabTool(QStringLiteral("ip"), inNamespace(node.namespaceName, wrapped),
                      options.timeLimit, options.serveEvents);
}

// The process belongs to the caller and is not in m_background, so tearDown() does not wait for
// it.
std::unique_ptr<QProcess> Lab::start(const LabNode& node, const QStringList& command) const {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(toolEnvironment());
    process->start(QStringLiteral("ip"), inNamespace(node.namespaceName, command));
    if (!process->waitForStarted())
        return nullptr;
    return process;
}

bool Lab::startInBackground(const LabNode& node, const QStringList& command,
                            const QString& readyText, std::chrono::milliseconds timeLimit) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(toolEnvironment());
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(QStringLiteral("ip"), inNamespace(node.namespaceName, command));
    QProcess* started = process.get();
    // Stored before the start is checked, so tearDown() covers a command that never becomes ready.
    // `started` stays valid, as only the ownership moves.
    m_background.push_back(std::move(process));
    if (!started->waitForStarted()) {
        m_error = QStringLiteral("could not start %1").arg(command.join(u' '));
        return false;
    }
    if (readyText.isEmpty())
        return true;
    QByteArray seen;
    const QDeadlineTimer deadline(timeLimit);
    while (!deadline.hasExpired() && started->state() == QProcess::Running) {
        // Each wait gets only the time left, so a command that keeps printing cannot stretch the
        // limit.
        started->waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        seen += started->readAll();
        // Searches everything seen so far, since the text may arrive split over two reads.
        if (seen.contains(readyText.toUtf8()))
            return true;
    }
    // Picks up the last words of a command that ended early, for the error text.
    seen += started->readAll();
    m_error = QStringLiteral("%1 did not become ready: %2")
                  .arg(command.join(u' '), QString::fromUtf8(seen));
    return false;
}

bool Lab::setICMPDatagramsAllowed(const LabNode& node, bool allowed) const {
    // The range is of group IDs: "1 0" has its start above its end and so matches no group.
    const QString range = allowed ? QStringLiteral("0 2147483647") : QStringLiteral("1 0");
    const LabRunResult result =
        run(node, {QStringLiteral("sysctl"), QStringLiteral("-qw"),
                   QStringLiteral("net.ipv4.ping_group_range=") + range});
    return result.finished && result.exitCode == 0;
}

std::optional<int> Lab::crowdNeighbourTable(int freeRoom) {
    // Clears the neighbours of an earlier call first, so that they are not counted among the
    // entries read below.
    if (!script({QStringLiteral("crowd"), m_name, QStringLiteral("0")}))
        return std::nullopt;
    const std::optional<int> limit = neighbourLimit();
    const std::optional<int> entries = neighbourEntries();
    if (!limit || !entries)
        return std::nullopt;
    // With a limit of 1024, 30 entries and a `freeRoom` of 100, 894 are added. A table already
    // fuller than asked for gives 0, and the script is not run again.
    const int added = std::max(0, *limit - *entries - freeRoom);
    if (added > 0 && !script({QStringLiteral("crowd"), m_name, QString::number(added)}))
        return std::nullopt;
    return added;
}

bool Lab::flushNeighbours(const LabNode& node) const {
    const LabRunResult result = run(node, {QStringLiteral("ip"), QStringLiteral("neigh"),
                                           QStringLiteral("flush"), QStringLiteral("all")});
    return result.finished && result.exitCode == 0;
}

// Runs after a failed build too, so a half-made lab is removed as well. Each process gets 2 s to
// end by itself before it is killed.
void Lab::tearDown() {
    for (const std::unique_ptr<QProcess>& process : m_background) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(2000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }
    m_background.clear();
    // Also ends whatever those processes started and removes the resolver files.
    if (unavailableReason().isEmpty())
        script({QStringLiteral("destroy"), m_name});
}

}  // namespace velmora::test
