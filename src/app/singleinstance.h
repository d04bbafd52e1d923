#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;

namespace velmora {

class FileLock;

// One copy of the program per user, as the desktop of the original platform guarantees: two
// copies would poll the router and save one history twice. Which launch runs is settled by an
// exclusive lock on a file beside the socket, in the user's runtime folder: the running copy
// holds it for its whole life (the kernel lets it go when the process dies, however it dies)
// and writes its process id into it. Only the holder listens on the socket, so whatever it finds
// at the socket's path is stale. A later launch hands its wish over through the socket and ends
// once the running copy has answered. A copy that quits keeps its socket and answers that it
// quits: the launch then waits for it to end and becomes the running copy itself.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Wish : char { showMainWindow = 's', nothing = 'n' };
    Q_ENUM(Wish)
    enum class Launch {
        handedOver,          // a running copy took the wish: this launch should end
        running,             // this copy is the running one now, reached through the socket
        runningUnreachable,  // this copy is the running one, but cannot listen: problem()
        cannotRun,           // no copy took the wish and this one may not run: problem()
    };

    // What the running copy answers to a wish.
    static constexpr char taken = 'a';
    static constexpr char quitting = 'q';

    // How long a launch waits for the running copy.
    struct Patience {
        // For an answer: a copy still starting, or one past its event loop (the last waits of a
        // quit, without it).
        std::chrono::milliseconds answer{20000};
        // For a copy that said it quits to end: a quit may wait ~40 s behind a router that hangs.
        std::chrono::milliseconds quit{60000};
    };

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    SingleInstance(QString socketPath, Patience patience, QObject* parent = nullptr);
    // Removes the socket this copy bound, then lets the lock go.
    ~SingleInstance() override;

    // Hands `wish` to the running copy; without one, this copy becomes the running one.
    Launch handOverOrRun(Wish wish);
    // Why this launch cannot run, or why later launches cannot reach this copy, for the user.
    const QString& problem() const { return m_problem; }
    // The quit has begun: later launches are told so, and wait for this copy to end.
    void beginQuit();

    static QString defaultSocketPath();
    // The lock file that goes with a socket: "velmora.lock" beside "velmora.socket".
    static QString lockPathFor(const QString& socketPath);

Q_SIGNALS:
    void wishReceived(velmora::SingleInstance::Wish wish);
    // A launch was told that this copy quits.
    void quitToldToALaunch();

private:
    Launch becomeRunning(std::unique_ptr<FileLock> lock);
    Launch cannotRun(QString problem);
    void takeWishes();

    QString m_socketPath;
    QString m_lockPath;
    Patience m_patience;
    std::unique_ptr<FileLock> m_lock;
    QLocalServer* m_server = nullptr;
    bool m_quitting = false;
    QString m_problem;
};

// What a launch of the application does: hands `wish` to the running copy or makes this copy
// the running one. Returns the exit status when this launch ends here, having said why on
// standard error when it fails; none when this copy runs on (having said so on standard error
// when later launches cannot reach it).
std::optional<int> runOrHandOver(SingleInstance& instance, SingleInstance::Wish wish);

}  // namespace velmora
