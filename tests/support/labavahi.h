#pragma once

#include "support/lab.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>

namespace velmora::test {

// A DNS-SD service one lab host announces.
struct LabService {
    QString name;  // the instance name, such as "Office Laser"
    QString type;  // relative, such as "_ipp._tcp"
    std::uint16_t port = 9;
    QStringList txt;  // TXT strings in order, each "key=value"
};

// avahi-daemons inside the namespaces of a lab, through scripts/lab-avahi.sh: each node gets a
// private system bus (running outside the namespaces) and a daemon limited to the lab
// interface, so DNS-SD never reaches this machine's own network or its real bus. Destruction
// stops every daemon and bus it started; announcements end with the lab. Destroy it before the
// lab (a test's local next to LabTest's lab does).
class LabAvahi {
public:
    explicit LabAvahi(Lab& lab);
    ~LabAvahi();
    LabAvahi(const LabAvahi&) = delete;
    LabAvahi& operator=(const LabAvahi&) = delete;

    // Why the last call failed.
    QString error() const { return m_error; }

    // The D-Bus address of the node's private system bus, started when needed (no daemon yet);
    // empty when it could not be started. A program run in the node reaches the node's daemon
    // with DBUS_SYSTEM_BUS_ADDRESS set to it.
    QString systemBus(const LabNode& node);

    // Starts avahi-daemon in the node's namespace and waits until it serves its bus. True at
    // once when it already runs.
    bool startDaemon(const LabNode& node);

    // Announces the service from the node with avahi-publish (starting the node's daemon first
    // when needed) and waits until it is registered.
    bool publish(const LabNode& node, const LabService& service);

    // Points this test process's DNS-SD clients at the node's bus (whether or not its daemon
    // runs yet), so a ServiceBrowser made here browses from that node. libdbus reads the bus
    // address once per process, so the node gets a bus at a path fixed for the process: one
    // node of one LabAvahi at a time per process.
    bool connectThisProcess(const LabNode& node);

private:
    bool ensureBus(const LabNode& node);
    bool avahiScript(const QStringList& arguments, QByteArray* output = nullptr);

    Lab& m_lab;
    QTemporaryDir m_root;
    QString m_error;
    // The folder of each node's bus and daemon, by namespace name.
    QHash<QString, QString> m_folders;
    QSet<QString> m_daemons;
    bool m_connectedThisProcess = false;
};

}  // namespace velmora::test
