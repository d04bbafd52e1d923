#pragma once

#include <avahi-common/watch.h>

#include <QObject>

#include <list>
#include <memory>

namespace velmora {

// Runs Avahi's client library on the Qt event loop of the thread that owns this object: file
// descriptors are watched with QSocketNotifier and timeouts are QTimers, so every Avahi callback
// arrives on that thread. Avahi may free a watch or timeout from inside its own callback; such
// objects are only disabled then and released on a later turn of the loop, or with this object.
// Must outlive every Avahi object created with `api()`.
class AvahiQtPoll : public QObject {
    Q_OBJECT
public:
    AvahiQtPoll();
    ~AvahiQtPoll() override;

    const AvahiPoll* api() const { return &m_api; }

private:
    static AvahiWatch* watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent events,
                                AvahiWatchCallback callback, void* userdata);
    static void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events);
    static AvahiWatchEvent watchGetEvents(AvahiWatch* watch);
    static void watchFree(AvahiWatch* watch);
    static AvahiTimeout* timeoutNew(const AvahiPoll* api, const struct timeval* tv,
                                    AvahiTimeoutCallback callback, void* userdata);
    static void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* tv);
    static void timeoutFree(AvahiTimeout* timeout);

    void releaseLater();
    void releaseFreed();

    AvahiPoll m_api;
    std::list<std::unique_ptr<AvahiWatch>> m_watches;
    std::list<std::unique_ptr<AvahiTimeout>> m_timeouts;
    bool m_releaseScheduled = false;
};

}  // namespace velmora
