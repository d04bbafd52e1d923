/*
 * Drives the Qt-backed AvahiPoll table the way the Avahi library would, through its function
 * pointers, and checks watches and timeouts against a running Qt event loop. Callbacks get a
 * pointer to shared records, note what they saw and on which thread, and free their own watch or
 * timeout before returning. The tests then spin the loop until enough entries have arrived, and a
 * little longer to catch a callback that should not come.
 */
#include "platform/linux/avahiqtpoll.h"

#include <avahi-common/timeval.h>

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace velmora {
namespace {

struct Calls {
    const AvahiPoll* api = nullptr;
    QStringList seen;
    bool onMainThread = true;
    // Starts at no events, so the check for AVAHI_WATCH_IN passes only if the callback really
    // asked the watch.
    AvahiWatchEvent eventsInCallback = AvahiWatchEvent(0);
};

void noteThread(Calls* calls) {
    // The &= keeps a single call on a wrong thread visible, even if later calls come on the right
    // one.
    calls->onMainThread &= QThread::currentThread() == qApp->thread();
}

TEST(AvahiQtPollTest, WatchCallsBackOnTheMainLoopAndMayFreeItself) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    AvahiQtPoll poll;
    Calls calls;
    calls.api = poll.api();
    AvahiWatch* watch = poll.api()->watch_new(
        poll.api(), fds[0], AVAHI_WATCH_IN,
        [](AvahiWatch* w, int fd, AvahiWatchEvent event, void* userdata) {
            auto* c = static_cast<Calls*>(userdata);
            noteThread(c);
            c->eventsInCallback = c->api->watch_get_events(w);
            char byte;
            EXPECT_EQ(read(fd, &byte, 1), 1);
            c->seen.append(event == AVAHI_WATCH_IN ? QStringLiteral("in") : QStringLiteral("?"));
            c->api->watch_free(w);  // Avahi does this from inside callbacks
        },
        &calls);
    ASSERT_NE(watch, nullptr);

    // The callback reads one of these two bytes, so the socket stays readable and a watch still
    // active would be called again.
    ASSERT_EQ(write(fds[1], "ab", 2), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !calls.seen.isEmpty(); }, 2000));
    QTest::qWait(50);  // the second byte must not call the freed watch
    EXPECT_EQ(calls.seen, QStringList{"in"});
    EXPECT_EQ(calls.eventsInCallback, AVAHI_WATCH_IN);
    EXPECT_TRUE(calls.onMainThread);
    close(fds[0]);
    close(fds[1]);
}

struct Tagged {
    Calls* calls;
    QString label;
};

void recordTimeout(AvahiTimeout* timeout, void* userdata) {
    auto* tagged = static_cast<Tagged*>(userdata);
    noteThread(tagged->calls);
    tagged->calls->seen.append(tagged->label);
    tagged->calls->api->timeout_free(timeout);  // freed from inside its own callback
}

TEST(AvahiQtPollTest, TimeoutsFireInOrderAndCanBeDisabled) {
    AvahiQtPoll poll;
    const AvahiPoll* api = poll.api();
    Calls calls;
    calls.api = api;
    Tagged soon{&calls, "soon"}, later{&calls, "later"}, never{&calls, "never"},
        overdue{&calls, "overdue"};
    // One timeval serves all the timeouts and is overwritten between calls, so this works only if
    // the poll takes the time over during each call.
    struct timeval at;
    // Far enough apart that a loaded machine, slow to reach the event loop, still sees them due
    // one after the other.
    api->timeout_new(api, avahi_elapse_time(&at, 900, 0), recordTimeout, &later);
    api->timeout_new(api, avahi_elapse_time(&at, 300, 0), recordTimeout, &soon);
    AvahiTimeout* disabled = api->timeout_new(api, avahi_elapse_time(&at, 30, 0), recordTimeout, &never);
    // A null time disarms the timeout without freeing it; otherwise it would fire after 30 ms and
    // put "never" first or second in the list.
    api->timeout_update(disabled, nullptr);
    // A time already past fires on the next turn of the loop.
    AvahiTimeout* late = api->timeout_new(api, nullptr, recordTimeout, &overdue);
    avahi_elapse_time(&at, 0, 0);
    at.tv_sec -= 5;
    api->timeout_update(late, &at);

    EXPECT_TRUE(QTest::qWaitFor([&] { return calls.seen.size() >= 3; }, 20000));
    QTest::qWait(50);
    EXPECT_EQ(calls.seen, (QStringList{"overdue", "soon", "later"}));
    EXPECT_TRUE(calls.onMainThread);
    // Its callback never ran, so unlike the other three it has not freed itself.
    api->timeout_free(disabled);
}

}  // namespace
}  // namespace velmora
