/*
 * Gives lab nodes a private D-Bus system bus and an avahi-daemon by calling a shell script, and
 * announces services through them. Each request builds on the one beneath it: publishing starts
 * the daemon, which ensures the bus, which settles the node's folder. That folder, kept by
 * namespace name, ties together the script calls and the bus address. A node meant to serve this
 * process must be connected before its folder is settled.
 */
#include "support/labavahi.h"

#include <QDir>

#include <unistd.h>

#include <atomic>
#include <utility>

namespace velmora::test {

namespace {

QString avahiScriptPath() {
    return QStringLiteral(VELMORA_SOURCE_DIR "/scripts/lab-avahi.sh");
}

QString busAddress(const QString& folder) {
    return QStringLiteral("unix:path=") + folder + QStringLiteral("/bus.sock");
}

// libdbus keeps the first system bus address it reads for the life of the process.
QString processBusFolder() {
    return QDir::temp().filePath(QStringLiteral("velmora-avahi-%1").arg(::getpid()));
}

// Claimed with exchange(), so of several objects asking at once just one gets the process-wide bus
// path.
std::atomic<bool> processBusTaken{false};

}  // namespace

LabAvahi::LabAvahi(Lab& lab)
    : m_lab(lab), m_root(QDir::temp().filePath(QStringLiteral("velmora-avahi-XXXXXX"))) {
    if (!m_root.isValid())
        m_error = QStringLiteral("no temporary folder for the lab's DNS-SD daemons");
}

LabAvahi::~LabAvahi() {
    // Runs before m_root goes, since the script is handed these folders to stop what runs in them.
    for (const QString& folder : std::as_const(m_folders))
        avahiScript({QStringLiteral("stop"), folder});
    // This folder lies outside m_root, so it is removed here, and before the claim is released, as
    // the next owner uses the same path.
    if (m_connectedThisProcess) {
        QDir(processBusFolder()).removeRecursively();
        processBusTaken = false;
    }
}

bool LabAvahi::avahiScript(const QStringList& arguments, QByteArray* output) {
    const LabRunResult result =
        runLabTool(QStringLiteral("/bin/sh"), QStringList{avahiScriptPath()} + arguments);
    if (output)
        *output = result.output;
    if (result.finished && result.exitCode == 0)
        return true;
    // Set on failure alone: a later success leaves the old text standing.
    m_error = QStringLiteral("lab-avahi.sh %1 failed: %2")
                  .arg(arguments.join(u' '), QString::fromUtf8(result.errors));
    return false;
}

bool LabAvahi::ensureBus(const LabNode& node) {
    if (!m_root.isValid())
        return false;
    // A folder already entered is kept, which is how connectThisProcess() puts a node's bus at its
    // own path.
    if (!m_folders.contains(node.namespaceName))
        m_folders.insert(node.namespaceName, m_root.filePath(node.namespaceName));
    return avahiScript({QStringLiteral("bus"), m_folders.value(node.namespaceName)});
}

QString LabAvahi::systemBus(const LabNode& node) {
    if (!ensureBus(node))
        return {};
    return busAddress(m_folders.value(node.namespaceName));
}

bool LabAvahi::startDaemon(const LabNode& node) {
    if (m_daemons.contains(node.namespaceName))
        return true;
    if (!ensureBus(node))
        return false;
    if (!avahiScript({QStringLiteral("daemon"), node.namespaceName, Lab::interfaceName(),
                      m_folders.value(node.namespaceName)}))
        return false;
    // Entered after success alone, so the next call retries a failed start.
    m_daemons.insert(node.namespaceName);
    return true;
}

bool LabAvahi::publish(const LabNode& node, const LabService& service) {
    if (!startDaemon(node))
        return false;
    const QStringList command =
        QStringList{QStringLiteral("env"),
                    QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=") + systemBus(node),
                    QStringLiteral("avahi-publish"), QStringLiteral("-s"), service.name,
                    service.type, QString::number(service.port)} +
        service.txt;
    if (m_lab.startInBackground(node, command, QStringLiteral("Established under name"),
                                std::chrono::seconds(20)))
        return true;
    m_error = m_lab.error();
    return false;
}

bool LabAvahi::connectThisProcess(const LabNode& node) {
    if (m_connectedThisProcess || m_folders.contains(node.namespaceName)) {
        m_error = QStringLiteral("connect this process before anything else runs on the node");
        return false;
    }
    if (processBusTaken.exchange(true)) {
        m_error = QStringLiteral("another lab's DNS-SD daemon already serves this process");
        return false;
    }
    // Set before the bus starts, so the destructor gives the claim back even when the start fails.
    m_connectedThisProcess = true;
    m_folders.insert(node.namespaceName, processBusFolder());
    const QString address = systemBus(node);
    if (address.isEmpty())
        return false;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
    return true;
}

}  // namespace velmora::test
