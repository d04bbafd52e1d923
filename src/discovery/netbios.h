#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace velmora {

// The 50-byte NetBIOS node-status query for the wildcard name "*".
QByteArray buildNodeStatusRequest();

// The computer name in a node-status reply: the first unique name with suffix 0x00, trimmed;
// none when the reply is too short, holds no such entry within what was received, or that
// entry is blank.
std::optional<QString> readNodeStatusName(QByteArrayView reply);

// Asks every address (dotted IPv4) on UDP port 137 at once, then collects replies for `wait`.
// Returns one computer name per replying address; empty when no socket could be opened.
QMap<QString, QString> queryNetBIOSNames(const QStringList& ips, std::chrono::milliseconds wait);

}  // namespace velmora
