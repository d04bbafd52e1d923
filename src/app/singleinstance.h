#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace velmora {

// One copy of the program per user, as the desktop of the original platform guarantees: two
// copies would poll the router and save one history twice. The first copy listens on a socket
// in the user's runtime folder; a later launch hands its wish over to it and ends once the
// running copy has answered. A copy that quits stops listening and answers no more, so that a
// launch during its quit becomes the running copy itself.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Wish : char { showMainWindow = 's', nothing = 'n' };
    Q_ENUM(Wish)
    enum class Launch {
        handedOver,    // a running copy took the wish: this launch should end
        listening,     // this copy is the running one now
        cannotListen,  // a copy was there but did not answer, and this one cannot listen: problem()
    };

    // What the running copy answers to a wish it took.
    static constexpr char taken = 'a';

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);

    // Hands `wish` to a running copy that answers; otherwise this copy becomes the running one (a
    // socket left by a copy that crashed, or by one that quits, is replaced).
    Launch handOverOrListen(Wish wish);
    // Why this copy could not listen, for the user.
    const QString& problem() const { return m_problem; }
    // The quit has begun: later launches are not answered but become the running copy.
    void stopListening();

    static QString defaultSocketPath();

Q_SIGNALS:
    void wishReceived(velmora::SingleInstance::Wish wish);

private:
    bool listen();
    void takeWishes();

    QString m_socketPath;
    QLocalServer* m_server = nullptr;
    QString m_problem;
};

}  // namespace velmora
