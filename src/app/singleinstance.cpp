#include "app/singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace velmora {

namespace {

constexpr int connectWaitMs = 2000;
// A running copy answers from its event loop, which a save or a probe may hold for a moment.
constexpr int answerWaitMs = 5000;

// Whether the copy listening at the other end took the wish: it answers only while it runs on.
bool handedOver(QLocalSocket& running, SingleInstance::Wish wish) {
    const char byte = static_cast<char>(wish);
    if (running.write(&byte, 1) != 1 || !running.waitForBytesWritten(connectWaitMs))
        return false;
    char answer = 0;
    while (running.bytesAvailable() == 0 && running.waitForReadyRead(answerWaitMs)) {
    }
    return running.getChar(&answer) && answer == SingleInstance::taken;
}

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), m_socketPath(std::move(socketPath)) {}

QString SingleInstance::defaultSocketPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/velmora.socket");
}

SingleInstance::Launch SingleInstance::handOverOrListen(Wish wish) {
    QLocalSocket running;
    running.connectToServer(m_socketPath);
    const bool answered = running.waitForConnected(connectWaitMs);
    if (answered && handedOver(running, wish)) {
        running.disconnectFromServer();
        return Launch::handedOver;
    }
    running.abort();
    if (listen())
        return Launch::listening;
    // Alone, the program runs without the socket; beside a copy that quits or hangs, a second
    // copy nobody can reach would be one too many.
    return answered ? Launch::cannotListen : Launch::listening;
}

bool SingleInstance::listen() {
    // Nobody answers: a socket file left behind is stale.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        m_problem = QStringLiteral("the running copy did not answer, and this one cannot listen "
                                   "on ") +
                    m_socketPath + QStringLiteral(": ") + m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::takeWishes);
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &SingleInstance::stopListening);
    return true;
}

void SingleInstance::takeWishes() {
    while (QLocalSocket* client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            char byte = 0;
            while (client->getChar(&byte)) {
                if (!m_server) {
                    // Quitting: unanswered, the launch becomes the running copy.
                    client->abort();
                    return;
                }
                if (byte == static_cast<char>(Wish::showMainWindow) ||
                    byte == static_cast<char>(Wish::nothing)) {
                    client->putChar(taken);
                    Q_EMIT wishReceived(static_cast<Wish>(byte));
                }
            }
        });
    }
}

void SingleInstance::stopListening() {
    if (!m_server)
        return;
    // Closing removes the socket file: a launch from now on finds nobody and listens itself.
    m_server->close();
    m_server->deleteLater();
    m_server = nullptr;
}

}  // namespace velmora
