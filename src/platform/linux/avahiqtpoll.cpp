/*
 * Implements Avahi's poll interface with Qt notifiers and timers. Avahi calls the static functions
 * through the table in m_api; those that create something find their AvahiQtPoll through the
 * table's userdata, the freeing ones through the object's owner. A watch or timeout lives in its
 * list while Avahi holds the raw pointer. Freeing only flags and silences it, and releaseFreed()
 * destroys it on a later turn, so a callback can free its own object and still return into valid
 * memory.
 */
#include "platform/linux/avahiqtpoll.h"

#include <avahi-common/timeval.h>

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>

// Avahi declares these two types opaque and leaves their definition to each poll implementation.
struct AvahiWatch {
    velmora::AvahiQtPoll* owner = nullptr;
    int fd = -1;
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    // What woke the current callback; Avahi asks for it only while that callback runs.
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> writable;
    bool freed = false;

    // Hang-ups and errors share the read notifier, so asking for any of the three enables it. A
    // freed watch stays off whatever is asked for.
    void setWanted(AvahiWatchEvent events) {
        readable->setEnabled(!freed && (events & (AVAHI_WATCH_IN | AVAHI_WATCH_HUP | AVAHI_WATCH_ERR)));
        writable->setEnabled(!freed && (events & AVAHI_WATCH_OUT));
    }

    void dispatch(AvahiWatchEvent event) {
        if (freed)
            return;
        // Set just for the length of the callback. Clearing it afterwards is valid even if the
        // callback freed this watch, because the object survives until releaseFreed().
        happened = event;
        callback(this, fd, event, userdata);
        happened = AvahiWatchEvent(0);
    }
};

struct AvahiTimeout {
    velmora::AvahiQtPoll* owner = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    std::unique_ptr<QTimer> timer;
    bool freed = false;

    void schedule(const struct timeval* tv) {
        // Stopping first means that a null time leaves the timeout disabled, while any other time
        // replaces the old one.
        timer->stop();
        if (!tv || freed)
            return;
        // Avahi gives an absolute time of day; a time already passed fires on the next turn.
        const AvahiUsec remaining = std::max<AvahiUsec>(0, -avahi_age(tv));
        // Rounded up to whole milliseconds so that the timer is not set shorter than the time
        // left: 1500 µs gives 2 ms, 1000 µs gives 1 ms and 0 gives 0.
        timer->start(std::chrono::milliseconds((remaining + 999) / 1000));
    }
};

namespace velmora {

AvahiQtPoll::AvahiQtPoll() {
    m_api.userdata = this;
    m_api.watch_new = &AvahiQtPoll::watchNew;
    m_api.watch_update = &AvahiQtPoll::watchUpdate;
    m_api.watch_get_events = &AvahiQtPoll::watchGetEvents;
    m_api.watch_free = &AvahiQtPoll::watchFree;
    m_api.timeout_new = &AvahiQtPoll::timeoutNew;
    m_api.timeout_update = &AvahiQtPoll::timeoutUpdate;
    m_api.timeout_free = &AvahiQtPoll::timeoutFree;
}

// Defined here, where AvahiWatch and AvahiTimeout are complete types; the lists in the header
// could not destroy their elements otherwise.
AvahiQtPoll::~AvahiQtPoll() = default;

AvahiWatch* AvahiQtPoll::watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent events,
                                  AvahiWatchCallback callback, void* userdata) {
    auto* self = static_cast<AvahiQtPoll*>(api->userdata);
    auto watch = std::make_unique<AvahiWatch>();
    AvahiWatch* raw = watch.get();
    raw->owner = self;
    raw->fd = fd;
    raw->callback = callback;
    raw->userdata = userdata;
    raw->readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    raw->writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    // A hang-up or error shows as readable on Linux; Avahi reads the descriptor to learn which.
    QObject::connect(raw->readable.get(), &QSocketNotifier::activated, self,
                     [raw] { raw->dispatch(AVAHI_WATCH_IN); });
    QObject::connect(raw->writable.get(), &QSocketNotifier::activated, self,
                     [raw] { raw->dispatch(AVAHI_WATCH_OUT); });
    // New notifiers start enabled, so the unwanted ones must be switched off here. A write
    // notifier left on would fire again and again while the socket can take data.
    raw->setWanted(events);
    // Moving the pointer into the list leaves the watch at the same address, so `raw` stays valid
    // for Avahi and for the lambdas above.
    self->m_watches.push_back(std::move(watch));
    return raw;
}

void AvahiQtPoll::watchUpdate(AvahiWatch* watch, AvahiWatchEvent events) {
    watch->setWanted(events);
}

AvahiWatchEvent AvahiQtPoll::watchGetEvents(AvahiWatch* watch) {
    return watch->happened;
}

void AvahiQtPoll::watchFree(AvahiWatch* watch) {
    // Set before setWanted(), which then turns both notifiers off. This happens at once because
    // the descriptor may be closed as soon as Avahi has freed its watch.
    watch->freed = true;
    watch->setWanted(AvahiWatchEvent(0));
    watch->owner->releaseLater();
}

AvahiTimeout* AvahiQtPoll::timeoutNew(const AvahiPoll* api, const struct timeval* tv,
                                      AvahiTimeoutCallback callback, void* userdata) {
    auto* self = static_cast<AvahiQtPoll*>(api->userdata);
    auto timeout = std::make_unique<AvahiTimeout>();
    AvahiTimeout* raw = timeout.get();
    raw->owner = self;
    raw->callback = callback;
    raw->userdata = userdata;
    raw->timer = std::make_unique<QTimer>();
    raw->timer->setSingleShot(true);
    // Qt's default coarse timers may be off by about 5 % and fire early, before the time Avahi
    // asked for.
    raw->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(raw->timer.get(), &QTimer::timeout, self, [raw] {
        if (!raw->freed)
            raw->callback(raw, raw->userdata);
    });
    raw->schedule(tv);
    self->m_timeouts.push_back(std::move(timeout));
    return raw;
}

void AvahiQtPoll::timeoutUpdate(AvahiTimeout* timeout, const struct timeval* tv) {
    timeout->schedule(tv);
}

void AvahiQtPoll::timeoutFree(AvahiTimeout* timeout) {
    timeout->freed = true;
    timeout->timer->stop();
    timeout->owner->releaseLater();
}

void AvahiQtPoll::releaseLater() {
    // Several frees in one turn share a single pass.
    if (m_releaseScheduled)
        return;
    m_releaseScheduled = true;
    QTimer::singleShot(0, this, &AvahiQtPoll::releaseFreed);
}

void AvahiQtPoll::releaseFreed() {
    // Lowered first, so that any later free schedules a new pass.
    m_releaseScheduled = false;
    std::erase_if(m_watches, [](const auto& watch) { return watch->freed; });
    std::erase_if(m_timeouts, [](const auto& timeout) { return timeout->freed; });
}

}  // namespace velmora
