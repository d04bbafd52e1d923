/*
 * Settles which launch runs by an exclusive file lock, and passes a later launch's wish to the
 * running copy as one byte over a local socket. handOverOrRun() loops over both: a launch that
 * gets the lock goes on to becomeRunning() and listens, the others send their byte and wait for
 * `taken` or `quitting`. On the running side takeWishes() answers from the event loop, and
 * m_quitting picks the answer. The lock must be held before the socket path is touched and let go
 * after the socket is closed.
 */
#include "app/singleinstance.h"

#include "platform/filelock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace velmora {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// How long one wait on the socket lasts before the lock is looked at again: a copy that ends
// meanwhile frees it.
constexpr std::chrono::milliseconds socketSlice{100};
// Pauses run 5, 10, 20, 40, 80 and then 100 ms: a lock freed soon is noticed quickly, without a
// busy loop.
constexpr std::chrono::milliseconds longestPause{100};

// The running copy as it describes itself in the lock file: its process id on the first line,
// and on a second one why later launches cannot reach it.
struct Holder {
    QString processID;  // empty while the holder has not written it yet
    QString unreachable;
};

// Called after an attempt on the lock has failed, so text left by a copy that crashed does not
// block a launch. A file that can't be opened reads like one not written yet: both fields empty.
Holder readHolder(const QString& lockPath) {
    QFile file(lockPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "4242\n" gives the process ID 4242 and an empty reason; value() returns an empty array for a
    // missing line.
    const QList<QByteArray> lines = file.read(4096).split('\n');
    return {QString::fromUtf8(lines.value(0)).trimmed(),
            QString::fromUtf8(lines.value(1)).trimmed()};
}

QString runningCopy(const QString& processID) {
    return processID.isEmpty()
               ? QStringLiteral("another copy of Velmora")
               : QStringLiteral("another copy of Velmora (process %1)").arg(processID);
}

void pauseBeforeRetry(std::chrono::milliseconds& length) {
    std::this_thread::sleep_for(length);
    length = std::min(length * 2, longestPause);
}

// Whatever another launch left at the path, other than a folder, which cannot be replaced.
// Returns why nothing can listen there; empty when something can.
QString clearSocketPath(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    // lstat() judges a symbolic link itself, not its target, so a dangling link is removed too.
    // When it fails the path counts as clear; an obstacle that remains shows up as listen()'s
    // error.
    if (::lstat(encoded.constData(), &status) != 0)
        return {};
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("a folder is in its place");
    ::unlink(encoded.constData());
    return {};
}

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : SingleInstance(std::move(socketPath), Patience{}, parent) {}

// m_lockPath is computed from m_socketPath, so m_socketPath must stay declared before it.
SingleInstance::SingleInstance(QString socketPath, Patience patience, QObject* parent)
    : QObject(parent),
      m_socketPath(std::move(socketPath)),
      m_lockPath(lockPathFor(m_socketPath)),
      m_patience(patience) {}

SingleInstance::~SingleInstance() {
    // Only the lock's holder ever binds the path, so the file there is this copy's own.
    if (m_server) {
        // Left to ~QObject, this child would be destroyed after m_lock had let the lock go, and
        // closing could then remove the next copy's socket.
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // Emptied while still locked, so that a launch does not take this process ID for the next
    // holder's. The lock itself goes when m_lock is destroyed, after this body.
    if (m_lock)
        m_lock->replaceContent({});
}

QString SingleInstance::defaultSocketPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/velmora.socket");
}

// completeBaseName() drops just the last suffix: "a.b.socket" goes with "a.b.lock".
QString SingleInstance::lockPathFor(const QString& socketPath) {
    const QFileInfo socket(socketPath);
    return socket.path() + u'/' + socket.completeBaseName() + QStringLiteral(".lock");
}

SingleInstance::Launch SingleInstance::handOverOrRun(Wish wish) {
    const char wishByte = static_cast<char>(wish);
    QLocalSocket running;
    bool wishSent = false;
    QString holderID;
    SteadyClock::time_point answerDeadline = SteadyClock::now() + m_patience.answer;
    // Once the holder said it quits, this launch waits for the lock until quitDeadline.
    bool holderQuits = false;
    SteadyClock::time_point quitDeadline;
    std::chrono::milliseconds pauseLength(5);
    // A round begins with the lock, so this launch takes over once the holder has ended, even if a
    // deadline has passed meanwhile.
    for (;;) {
        auto lock = std::make_unique<FileLock>(m_lockPath, FileLock::Mode::Exclusive, 0ms);
        if (lock->isLocked()) {
            running.abort();
            return becomeRunning(std::move(lock));
        }
        // A timeout means another process holds the lock; other failures leave that unknown, and
        // running anyway could put two copies side by side.
        if (!lock->timedOut())
            return cannotRun(
                QStringLiteral("can't tell whether another copy of Velmora runs: "
                               "the lock file %1 can't be opened (%2)")
                    .arg(m_lockPath, QString::fromLocal8Bit(std::strerror(lock->openError()))));
        lock.reset();

        const Holder holder = readHolder(m_lockPath);
        // An empty ID is passed over: a holder that has not written yet must not restart the
        // waits.
        if (!holder.processID.isEmpty() && holder.processID != holderID) {
            // Another copy took the lock (the quitting one's end, or a launch beside this one):
            // its waits start afresh.
            holderID = holder.processID;
            answerDeadline = SteadyClock::now() + m_patience.answer;
            holderQuits = false;
            running.abort();
        }
        if (holderQuits) {
            if (SteadyClock::now() >= quitDeadline)
                return cannotRun(runningCopy(holderID) +
                                 QStringLiteral(" is quitting and did not end within %1 s; "
                                                "start Velmora again once it has")
                                     .arg(m_patience.quit.count() / 1000));
            pauseBeforeRetry(pauseLength);
            continue;
        }
        if (!holder.unreachable.isEmpty())
            return cannotRun(runningCopy(holderID) +
                             QStringLiteral(" runs but can't be reached: it ") +
                             holder.unreachable);

        // A new connection has carried no wish yet, hence the reset of wishSent; on a connection
        // that lasts, the byte is not sent again.
        if (running.state() != QLocalSocket::ConnectedState) {
            running.abort();
            wishSent = false;
            running.connectToServer(m_socketPath);
            if (!running.waitForConnected(int(socketSlice.count())))
                running.abort();
        }
        if (running.state() == QLocalSocket::ConnectedState && !wishSent) {
            wishSent = running.write(&wishByte, 1) == 1 &&
                       running.waitForBytesWritten(int(socketSlice.count()));
            if (!wishSent)
                running.abort();
        }
        char answer = 0;
        // Buffered bytes are checked first because waitForReadyRead() waits for new data and would
        // miss an answer that is already here.
        if (wishSent &&
            (running.bytesAvailable() > 0 || running.waitForReadyRead(int(socketSlice.count()))) &&
            running.getChar(&answer)) {
            if (answer == taken) {
                running.disconnectFromServer();
                return Launch::handedOver;
            }
            // From here on the socket is left alone and the rounds just poll the lock, starting
            // again from short pauses.
            if (answer == quitting) {
                running.abort();
                holderQuits = true;
                quitDeadline = SteadyClock::now() + m_patience.quit;
                pauseLength = 5ms;
                continue;
            }
        }
        // Checked after the attempt, so even a patience of zero gives the running copy one chance
        // to answer.
        if (SteadyClock::now() >= answerDeadline)
            return cannotRun(runningCopy(holderID) +
                             QStringLiteral(" doesn't answer on %1").arg(m_socketPath));
        // While connected, the wait for an answer already paces the loop.
        if (running.state() != QLocalSocket::ConnectedState)
            pauseBeforeRetry(pauseLength);
    }
}

SingleInstance::Launch SingleInstance::becomeRunning(std::unique_ptr<FileLock> lock) {
    m_lock = std::move(lock);
    const QByteArray processID = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    // Written before the socket is set up, so a launch that meets the lock meanwhile can name this
    // copy.
    m_lock->replaceContent(processID);
    QString why = clearSocketPath(m_socketPath);
    if (why.isEmpty()) {
        m_server = new QLocalServer(this);
        // Has to be set before listen(), which creates the socket with access for this user.
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(m_socketPath)) {
            why = m_server->errorString();
            delete m_server;
            m_server = nullptr;
        }
    }
    if (!why.isEmpty()) {
        // readHolder() takes the reason from the second line alone, so line breaks inside it
        // become spaces.
        const QString unreachable =
            QStringLiteral("can't listen on %1: %2").arg(m_socketPath, why).replace(u'\n', u' ');
        // Later launches read it there, and end saying so rather than run beside this copy.
        m_lock->replaceContent(processID + unreachable.toUtf8() + '\n');
        m_problem = unreachable + QStringLiteral("; later launches can't reach this copy");
        return Launch::runningUnreachable;
    }
    // A launch that connects before the event loop runs gets its answer once the loop starts, if
    // its patience lasts that long.
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::takeWishes);
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &SingleInstance::beginQuit);
    return Launch::running;
}

SingleInstance::Launch SingleInstance::cannotRun(QString problem) {
    m_problem = std::move(problem);
    return Launch::cannotRun;
}

void SingleInstance::takeWishes() {
    // One newConnection signal may stand for several waiting clients, so the queue is emptied.
    while (QLocalSocket* client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            char byte = 0;
            // 's' is answered with `taken` and passed on as showMainWindow. During a quit it gets
            // `quitting` and is not passed on: that launch keeps its wish for when it runs itself.
            // Unknown bytes get no answer.
            while (client->getChar(&byte)) {
                if (byte != static_cast<char>(Wish::showMainWindow) &&
                    byte != static_cast<char>(Wish::nothing))
                    continue;
                // Sent at once: the event loop that would send it may be about to end.
                client->putChar(m_quitting ? quitting : taken);
                client->flush();
                if (m_quitting)
                    Q_EMIT quitToldToALaunch();
                else
                    Q_EMIT wishReceived(static_cast<Wish>(byte));
            }
        });
    }
}

void SingleInstance::beginQuit() {
    // Nothing sets this back: once a quit has begun, later wishes are turned away.
    m_quitting = true;
}

// Gives 0 after a handover, 1 when this launch cannot run, and no value when it goes on.
// `instance` owns the lock, so the caller must keep it alive as long as this copy runs.
std::optional<int> runOrHandOver(SingleInstance& instance, SingleInstance::Wish wish) {
    const SingleInstance::Launch launch = instance.handOverOrRun(wish);
    if (launch == SingleInstance::Launch::handedOver)
        return 0;
    // An unreachable running copy prints its problem here too, but then carries on.
    if (launch != SingleInstance::Launch::running) {
        const QByteArray line = "velmora: " + instance.problem().toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
    if (launch == SingleInstance::Launch::cannotRun)
        return 1;
    return std::nullopt;
}

}  // namespace velmora
