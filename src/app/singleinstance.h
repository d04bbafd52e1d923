#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace velmora {

// One copy of the program per user, as the desktop of the original platform guarantees: two
// copies would poll the router and save one history twice. The first copy listens on a socket
// in the user's runtime folder; a later launch hands its wish over to it and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Wish : char { showMainWindow = 's', nothing = 'n' };
    Q_ENUM(Wish)

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);

    // True when a running copy took the wish: this launch should end. Otherwise this copy
    // becomes the running one (a socket left by a copy that crashed is replaced).
    bool handOverOrListen(Wish wish);

    static QString defaultSocketPath();

Q_SIGNALS:
    void wishReceived(velmora::SingleInstance::Wish wish);

private:
    void readWish();

    QString m_socketPath;
    QLocalServer* m_server = nullptr;
};

}  // namespace velmora
