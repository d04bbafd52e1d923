#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QProcess;

namespace velmora::test {

class LabNeighbourTableLock;

// One host of a lab as the test asks for it.
struct LabHostSpec {
    QString mac;
    std::optional<QString> ip;          // default: the subnet's address 10 + index
    bool allowsICMPDatagrams = false;   // net.ipv4.ping_group_range covers every group
    bool ignoresPing = false;           // answers ARP, never an echo request
    std::optional<QString> netbiosName;   // runs a NetBIOS node-status responder
    std::optional<QString> netbiosGroup;  // announced before the computer name
    std::optional<QString> reverseName;   // PTR record on the lab's name server
};

// A plain host with that MAC; the other fields are set as a test needs them.
inline LabHostSpec labHost(const QString& mac) {
    LabHostSpec spec;
    spec.mac = mac;
    return spec;
}

struct LabConfig {
    QString subnet = QStringLiteral("10.77.0.0/24");
    QString gatewayMAC = QStringLiteral("02:00:5e:77:00:01");
    QList<LabHostSpec> hosts;
    // The router's name server takes every query and never answers, as some do with reverse
    // queries; in place of the one that serves the hosts' reverse names.
    bool silentNameServer = false;
};

// A namespace of the lab with its address on the LAN.
struct LabNode {
    QString namespaceName;
    QString ip;
    QString mac;
};

struct LabRunResult {
    bool finished = false;  // false: could not start, or killed at the time limit
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

struct LabRunOptions {
    // Runs as nobody/nogroup, without any capability: how an ordinary user runs the program.
    bool unprivileged = false;
    std::chrono::milliseconds timeLimit = std::chrono::seconds(60);
    // Keeps the test's own event loop running while the command runs, so that servers of the
    // test (a FakeHttpServer playing the lab's router) answer it.
    bool serveEvents = false;
};

// Environment settings (for `env`) that give a program run in the lab the home folder `home`.
inline QStringList labHomeEnvironment(const QString& home) {
    return {QStringLiteral("env"), QStringLiteral("HOME=") + home,
            QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/.local/share"),
            QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/.config"),
            QStringLiteral("XDG_CACHE_HOME=") + home + QStringLiteral("/.cache")};
}

// A fresh manufacturer cache (manuf format, `lines` as its body) in the program's folder under
// `home`, so a program run there never needs a download.
bool writeLabVendorCache(const QString& home, const QByteArray& lines);

// Runs a program of the host (the lab's scripts, ip), with the sbin folders on its PATH, and
// waits for it; killed at the time limit. With `serveEvents` the calling thread's event loop runs
// meanwhile.
LabRunResult runLabTool(const QString& program, const QStringList& arguments,
                        std::chrono::milliseconds timeLimit = std::chrono::seconds(60),
                        bool serveEvents = false);

// Switches the calling thread into a lab namespace for as long as it lives.
class LabNamespaceEntry {
public:
    explicit LabNamespaceEntry(const QString& namespaceName);
    ~LabNamespaceEntry();
    LabNamespaceEntry(const LabNamespaceEntry&) = delete;
    LabNamespaceEntry& operator=(const LabNamespaceEntry&) = delete;
    bool entered() const { return m_entered; }

private:
    int m_home = -1;
    bool m_entered = false;
};

// A LAN of network namespaces built by scripts/lab.sh: a router namespace holding the bridge
// and the subnet's first address, and one namespace per host with its own MAC on interface
// "lan0". The router runs a name server (dnsmasq) with the hosts' PTR records when any host
// has a reverse name; hosts with a NetBIOS name run a node-status responder. Every namespace
// name starts with "vlab<pid>x<n>", so parallel test processes never collide, and labs of
// ended processes are swept away by the next one. Destruction ends every process inside the
// lab and removes it, whatever the test did.
// All namespaces share one kernel neighbour table, limited to 1024 entries by default, and a sweep
// holds an entry per address of its subnet for seconds: a /22 sweep alone nearly fills it. A lab
// wider than a /24 is therefore built only while no other lab of any process on this machine
// exists (it waits for them to end), so that what it measures is its own; of the narrower ones
// only as many exist at once as the table has room for all their sweeps (three by default). The
// table's limit is left as the machine has it.
class Lab {
public:
    // Empty when labs can be built here; otherwise why not, for a test's skip message.
    static QString unavailableReason();

    explicit Lab(LabConfig config);
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    bool isReady() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    static QString interfaceName() { return QStringLiteral("lan0"); }
    QString name() const { return m_name; }
    int prefixLength() const { return m_prefixLength; }
    const LabNode& gateway() const { return m_gateway; }
    const LabNode& host(int index) const { return m_hosts.at(index); }
    int hostCount() const { return int(m_hosts.size()); }
    // The host where the program under test plays "this computer".
    const LabNode& thisComputer() const { return m_hosts.at(0); }

    // Runs a command inside a node's namespace (its resolver is the lab's) and waits for it.
    LabRunResult run(const LabNode& node, const QStringList& command,
                     const LabRunOptions& options = {}) const;

    // Starts a command inside a node's namespace and hands it over at once, for a test that acts
    // on it while it runs (sends it a signal, say) and waits for it itself. The command is the
    // process: `ip netns exec` and `env` replace themselves with it. None when it did not start.
    std::unique_ptr<QProcess> start(const LabNode& node, const QStringList& command) const;

    // Starts a command inside a node's namespace that lives until the lab is torn down. When
    // `readyText` is given, waits until the command prints it; false when it does not.
    bool startInBackground(const LabNode& node, const QStringList& command,
                           const QString& readyText = {},
                           std::chrono::milliseconds timeLimit = std::chrono::seconds(10));

    // Allows or refuses ICMP datagram sockets in a node's namespace from now on.
    bool setICMPDatagramsAllowed(const LabNode& node, bool allowed) const;

    // Fills the machine's shared neighbour table with confirmed neighbours of the router (in
    // place of those of an earlier call) until at most `freeRoom` entries are left (a few more:
    // the lab's own fixed entries do not count), as other interfaces, containers or virtual
    // machines would take them. They hold for 15 s at least. Only for a lab wider than a /24,
    // which has the table to itself. Returns how many were added; none when the table could
    // not be read or filled.
    std::optional<int> crowdNeighbourTable(int freeRoom);

    // Forgets every neighbour a node has learnt, so a probe starts from nothing.
    bool flushNeighbours(const LabNode& node) const;

private:
    bool build(const LabConfig& config);
    bool startResponders(const LabConfig& config);
    bool script(const QStringList& arguments, QByteArray* output = nullptr);
    void tearDown();

    QString m_name;
    QString m_error;
    int m_prefixLength = 0;
    LabNode m_gateway;
    QList<LabNode> m_hosts;
    std::vector<std::unique_ptr<QProcess>> m_background;
    std::unique_ptr<LabNeighbourTableLock> m_neighbourTableShare;
};

}  // namespace velmora::test
