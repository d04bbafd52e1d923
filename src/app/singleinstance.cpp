#include "app/singleinstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace velmora {

namespace {

constexpr int handOverWaitMs = 2000;

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), m_socketPath(std::move(socketPath)) {}

QString SingleInstance::defaultSocketPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/velmora.socket");
}

bool SingleInstance::handOverOrListen(Wish wish) {
    QLocalSocket running;
    running.connectToServer(m_socketPath);
    if (running.waitForConnected(handOverWaitMs)) {
        const char byte = static_cast<char>(wish);
        running.write(&byte, 1);
        running.waitForBytesWritten(handOverWaitMs);
        running.disconnectFromServer();
        return true;
    }
    // Nobody answers: a socket file left behind is stale.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                char byte = 0;
                while (client->getChar(&byte)) {
                    if (byte == static_cast<char>(Wish::showMainWindow) ||
                        byte == static_cast<char>(Wish::nothing))
                        Q_EMIT wishReceived(static_cast<Wish>(byte));
                }
            });
        }
    });
    return false;
}

}  // namespace velmora
