// The toolkit as the firmware updater uses it: bounded posts, events, the timed section, timers and the
// thread that will not stop.
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "Toolkit_Orvanta/Common/TKCriticalSection.h"
#include "Toolkit_Orvanta/Common/TKMessageQueue.h"
#include "Toolkit_Orvanta/Common/TKThread.h"
#include "Toolkit_Orvanta/Common/tk_sync.h"
#include "Toolkit_Orvanta/Common/tk_time.h"

#include "ToolkitTestSupport.h"
#include "Toolkit_Orvanta/Common/tk_timer.h"

namespace {

// Tests declare this first, so it is destroyed last and the objects under test are torn down at
// the scaled speed too.
struct Scaled {
    explicit Scaled(double speed) { tk_timebase_set_scale(speed); }
    ~Scaled() { tk_timebase_set_scale(1.0); }
};

// Sleeps in real time, untouched by the toolkit's scale. The split keeps the nanosecond field
// below one second: 1500 ms becomes 1 s and 500000000 ns.
void realSleepMs(long ms) {
    const timespec t{ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&t, nullptr);
}

// Fills the ring's 256 slots, then shows that one more post stays blocked until a get frees a
// slot.
TEST(UpdaterToolkit, The257thPostBlocksUntilOneGet) {
    TKMessageQueue q;
    for (unsigned i = 0; i < 256; ++i) {
        ASSERT_EQ(q.Post(i), 0);
    }
    std::atomic<bool> posted{false};
    std::thread poster([&] {
        q.Post(999);
        posted = true;
    });
    // Gives the poster time to reach its wait; posted still being false then shows that it has not
    // come back.
    realSleepMs(30);
    EXPECT_FALSE(posted.load());
    unsigned long m = 0;
    ASSERT_EQ(q.Get(m), 0);
    EXPECT_EQ(m, 0u);
    poster.join();
    EXPECT_TRUE(posted.load());
    // 256 less the one taken plus the one that was waiting is 256 again.
    EXPECT_EQ(q.Count(), 256u);
}

TEST(UpdaterToolkit, PostLimitedDropsAtTheLimit) {
    TKMessageQueue q;
    for (unsigned i = 0; i < 10; ++i) {
        ASSERT_EQ(q.PostLimited(i, 10), 0);
    }
    // A dropped message also returns 0, so the unchanged count is what shows the drop.
    EXPECT_EQ(q.PostLimited(77, 10), 0);
    EXPECT_EQ(q.Count(), 10u);
    // Ten queued messages are fewer than 11, so the same queue accepts this one.
    EXPECT_EQ(q.PostLimited(78, 11), 0);
    EXPECT_EQ(q.Count(), 11u);
    unsigned long m = 0;
    for (unsigned i = 0; i < 10; ++i) {
        ASSERT_EQ(q.Get(m), 0);
        EXPECT_EQ(m, i);
    }
    ASSERT_EQ(q.Get(m), 0);
    // 78 follows directly after 0 to 9, which proves that 77 was not stored.
    EXPECT_EQ(m, 78u);
}

// Four threads make 400 posts with no taker. If the limit were checked outside the queue's lock,
// two posters could both see 9 and leave 11 messages.
TEST(UpdaterToolkit, ConcurrentBoundedPostsNeverOvershoot) {
    TKMessageQueue q;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&q] {
            for (unsigned i = 0; i < 100; ++i) {
                q.PostLimited(i, 10);
            }
        });
    }
    for (auto& p : posters) {
        p.join();
    }
    EXPECT_EQ(q.Count(), 10u);
}

TEST(UpdaterToolkit, TimedGetOnAnEmptyQueueChangesNothing) {
    Scaled fast(50);
    TKMessageQueue q;
    // A marker value: a get that times out must leave the output variable alone.
    unsigned long m = 1234;
    // At speed 50 these 500 ms pass in about 10 ms of real time.
    EXPECT_NE(q.Get(m, 500), 0);
    EXPECT_EQ(m, 1234u);
    EXPECT_EQ(q.Count(), 0u);
    ASSERT_EQ(q.Post(5), 0);
    ASSERT_EQ(q.Get(m, 500), 0);
    EXPECT_EQ(m, 5u);
}

TEST(UpdaterToolkit, SetBeforeWaitReleasesTheNextWait) {
    tk_event_rec e{};
    ASSERT_EQ(tk_event_create(&e), 0);
    ASSERT_EQ(tk_event_set(&e, nullptr, nullptr), 0);
    // The set left one signal pending, so this wait returns without sleeping and takes it.
    EXPECT_EQ(tk_event_wait_timeout(&e, nullptr, nullptr, nullptr, 60000), 0);
    EXPECT_NE(tk_event_wait_timeout(&e, nullptr, nullptr, nullptr, 1), 0);  // the signal was used up
    EXPECT_EQ(tk_event_destroy(&e), 0);
}

TEST(UpdaterToolkit, SetAllWakesThreeWaiters) {
    tk_event_rec e{};
    ASSERT_EQ(tk_event_create(&e), 0);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (tk_event_wait(&e, nullptr, nullptr, nullptr) == 0) {
                ++woken;
            }
        });
    }
    // A waiter raises the count under the mutex and gives the mutex up only by going to sleep, so
    // reading 3 here means that three threads are asleep. Setting the event earlier would release
    // just those already counted and leave the others waiting for good.
    for (;;) {
        pthread_mutex_lock(&e.mutex);
        const auto n = e.waiters;
        pthread_mutex_unlock(&e.mutex);
        if (n == 3) {
            break;
        }
        realSleepMs(1);
    }
    ASSERT_EQ(tk_event_set_all(&e, nullptr, nullptr), 0);
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(tk_event_destroy(&e), 0);
}

// The section may be entered again by its owner, so two enters need two leaves. The attempts
// expected to fail run on other threads, because the owner's own attempt would succeed.
TEST(UpdaterToolkit, TimedSectionNeedsTwoLeavesAndRefusesAForeignLeave) {
    Scaled fast(50);
    TKCriticalSection cs(1);
    ASSERT_EQ(cs.Enter(), 0);
    ASSERT_EQ(cs.Enter(), 0);
    int timedEnter = 0;
    int foreignLeave = 0;
    std::thread other([&] {
        // 200 ms at speed 50 is about 4 ms of real time, and the main thread holds the section
        // throughout.
        timedEnter = cs.Enter(200);
        if (kForeignUnlockChecked) {
            foreignLeave = cs.Leave();
        }
    });
    other.join();
    EXPECT_NE(timedEnter, 0);
    if (kForeignUnlockChecked) {
        EXPECT_NE(foreignLeave, 0);
    }
    EXPECT_EQ(cs.Leave(), 0);
    int tryAfterOne = 0;
    std::thread probe([&] { tryAfterOne = cs.TryEnter(); });
    probe.join();
    EXPECT_NE(tryAfterOne, 0);  // still held once
    EXPECT_EQ(cs.Leave(), 0);
    if (kForeignUnlockChecked) {
        EXPECT_NE(cs.Leave(), 0);  // nothing left to leave
    }
    // Starts at -1 so that the expected 0 can only come from TryEnter.
    int tryAfterTwo = -1;
    std::thread taker([&] {
        tryAfterTwo = cs.TryEnter();
        if (tryAfterTwo == 0) {
            // The leave must happen on this thread, since it is the one that owns the section.
            cs.Leave();
        }
    });
    taker.join();
    EXPECT_EQ(tryAfterTwo, 0);
}

// Shared between a timer's callback and the test. The test sets workMs and resultAt before it
// creates the timer and afterwards watches count.
struct Calls {
    std::atomic<int> count{0};
    double starts[8]{};
    unsigned long workMs = 0;
    int resultAt = 0;  // the call number (1-based) that returns non-zero; 0 for none
};

int recordCall(void* p) {
    auto* c = static_cast<Calls*>(p);
    const int n = c->count.load();
    // Start times beyond the eighth are not kept, but the calls are still counted.
    if (n < 8) {
        c->starts[n] = tk_ticks_ms();
    }
    if (c->workMs) {
        tk_sleep_ms(c->workMs);
    }
    // Raised last, after the start time is stored and the simulated work is done, so a test that
    // sees count at 5 can read starts[0] to starts[4].
    c->count = n + 1;
    // With resultAt at 2, the second call has n at 1 and returns 1, which ends a periodic timer.
    return (c->resultAt != 0 && n + 1 == c->resultAt) ? 1 : 0;
}

TEST(UpdaterToolkit, PeriodicTimerDoesNotDriftWithItsCallback) {
    Scaled fast(10);
    Calls calls;
    calls.workMs = 300;
    tk_timer_rec t{};
    const double created = tk_ticks_ms();
    ASSERT_EQ(tk_timer_create_periodic(&t, 1000, recordCall, &calls), 0);
    while (calls.count.load() < 5) {
        tk_sleep_ms(50);
    }
    EXPECT_EQ(tk_timer_destroy(&t), 0);
    EXPECT_EQ(t.core, nullptr);
    // Call k starts at its planned time (k + 1) * 1000 or a little late, never earlier. Lateness does not add
    // up: calls 1300 ms apart would span 5200 ms over four periods.
    for (int k = 0; k < 5; ++k) {
        // The 10 ms allowance covers small differences between clock readings; for k = 4 the start
        // must be at least 4990 ms after creation.
        EXPECT_GE(calls.starts[k] - created, 1000.0 * (k + 1) - 10.0) << k;
    }
    // On schedule the span is 4000 ms and with added-up drift it would be 5200 ms, so 4800
    // separates the two.
    EXPECT_LT(calls.starts[4] - calls.starts[0], 4800.0);
}

TEST(UpdaterToolkit, OneShotTimerFiresOnceAndDestroysCleanly) {
    Scaled fast(50);
    Calls calls;
    tk_timer_rec t{};
    ASSERT_EQ(tk_timer_create(&t, 100, recordCall, &calls, 0), 0);
    while (calls.count.load() < 1) {
        tk_sleep_ms(10);
    }
    // Five times the timer's delay, long enough for an unwanted second call to show up.
    tk_sleep_ms(500);
    EXPECT_EQ(calls.count.load(), 1);
    EXPECT_EQ(tk_timer_destroy(&t), 0);
}

TEST(UpdaterToolkit, NonZeroCallbackResultStopsTheTimer) {
    Scaled fast(50);
    Calls calls;
    calls.resultAt = 2;
    tk_timer_rec t{};
    ASSERT_EQ(tk_timer_create_periodic(&t, 100, recordCall, &calls), 0);
    while (calls.count.load() < 2) {
        tk_sleep_ms(10);
    }
    // Six more periods pass without a third call.
    tk_sleep_ms(600);
    EXPECT_EQ(calls.count.load(), 2);
    // Stopping a timer that its own callback has already ended still succeeds.
    EXPECT_EQ(tk_timer_stop(&t), 0);
    EXPECT_EQ(tk_timer_destroy(&t), 0);
}

// Null pointers are refused, and so is a zeroed record for which no timer has been created.
TEST(UpdaterToolkit, TimerFunctionsCheckTheirArguments) {
    tk_timer_rec t{};
    EXPECT_EQ(tk_timer_create(nullptr, 10, recordCall, nullptr, 0), EINVAL);
    EXPECT_EQ(tk_timer_create(&t, 10, nullptr, nullptr, 0), EINVAL);
    EXPECT_EQ(tk_timer_stop(nullptr), EINVAL);
    EXPECT_EQ(tk_timer_stop(&t), EINVAL);
    EXPECT_EQ(tk_timer_destroy(nullptr), EINVAL);
    EXPECT_EQ(tk_timer_destroy(&t), EINVAL);
    EXPECT_EQ(tk_timer_thread_main(nullptr), EINVAL);
}

// Runs on the timer's own thread with the timer record as its argument, so the stop must not wait
// for that thread to end. It returns 0 when the stop worked, so the stop and not the result ends
// the timer.
int stopFromInside(void* p) {
    auto* t = static_cast<tk_timer_rec*>(p);
    return tk_timer_stop(t) == 0 ? 0 : 1;
}

TEST(UpdaterToolkit, TimerStopFromItsOwnCallbackReturnsAtOnce) {
    Scaled fast(50);
    tk_timer_rec t{};
    ASSERT_EQ(tk_timer_create_periodic(&t, 100, stopFromInside, &t), 0);
    tk_sleep_ms(400);
    EXPECT_EQ(tk_timer_destroy(&t), 0);
}

// Ends only when released, and never at a cancellation point.
class Deaf : public TKThread {
public:
    // Stop may have detached the thread, and then there is nothing to join; waiting for finished
    // keeps the members alive until the thread has let go of them.
    ~Deaf() override {
        release = true;
        while (!finished.load()) {
            tk_thread_yield();
        }
    }
    // A detached thread is nobody's to join: the object lives until the thread is done with it.
    void DoThreadStopped() override {
        // The base class goes first and finished is set last, because from that store on the
        // destructor may complete and the object may be gone.
        TKThread::DoThreadStopped();
        finished = true;
    }
    void DoWork() override {
        int old = 0;
        // Cancellation is turned off before inside is set, so a test that sees inside knows that a
        // cancel request will have no effect.
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
        inside = true;
        while (!release.load()) {
            tk_thread_yield();
        }
    }
    bool Joinable() const { return rec_.joinable != 0; }
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
};

TEST(UpdaterToolkit, ThreadThatIgnoresItsCancelIsReportedAndDetached) {
    Scaled fast(50);
    Deaf t;
    ASSERT_EQ(t.Start(), 0);
    while (!t.inside.load()) {
        tk_thread_yield();
    }
    testing::internal::CaptureStderr();
    // Stop gives up on the thread, returns an error and reports the detaching on standard error,
    // which is captured here to check the text.
    const int r = t.Stop();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(r, 0);
    EXPECT_NE(said.find("detached"), std::string::npos) << said;
    EXPECT_FALSE(t.Joinable());
    t.release = true;
    // Although detached, the thread still announces its end once it is released.
    EXPECT_EQ(t.WaitForStop(60000), 0);
}

struct Hang {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> left{false};
};

int hangingCallback(void* p) {
    auto* h = static_cast<Hang*>(p);
    h->entered = true;
    while (!h->release.load()) {
        tk_thread_yield();
    }
    // The callback's last use of the shared object; the test waits for it before it ends.
    h->left = true;
    return 0;
}

TEST(UpdaterToolkit, TimerThreadThatDoesNotEndIsDetachedNotKilled) {
    Scaled fast(100);
    static Hang h;  // outlives the detached thread
    tk_timer_rec t{};
    ASSERT_EQ(tk_timer_create(&t, 10, hangingCallback, &h, 0), 0);
    // Wait until the callback is running, so that the destroy below meets a timer thread that
    // cannot end.
    while (!h.entered.load()) {
        tk_thread_yield();
    }
    testing::internal::CaptureStderr();
    EXPECT_NE(tk_timer_destroy(&t), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("detached"), std::string::npos) << said;
    // The record is emptied even though the destroy reported an error, so it no longer refers to
    // the detached thread's state.
    EXPECT_EQ(t.core, nullptr);
    h.release = true;
    while (!h.left.load()) {
        tk_thread_yield();
    }
    realSleepMs(20);  // lets the detached thread free its state before the leak check
}

}  // namespace
