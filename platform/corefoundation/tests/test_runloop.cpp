/*
 * Exercises run loops with timers, socket sources and signalled sources, and the absolute time
 * they depend on. The first group mostly runs a loop on a second thread with time sped up; that
 * thread publishes its loop through an atomic pointer and the main thread waits for it before it
 * adds, signals or stops anything. The later timer tests run on the calling thread with a manual
 * clock, where time moves only when the test advances it. The fixture resets the clock speed and
 * compares live object counts, so threads must be joined before a test body ends.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/corefoundation/CoreFoundation.h"
#include "platform/simbus/simbus_time.h"

namespace {

// Time runs 50 times faster in these tests; a 10 ms tick takes 0.2 ms of real time.
struct RunLoopTest : ::testing::Test {
    void SetUp() override {
        simbus_time_set_scale(50.0);
        live = CFStandInLiveObjectCount();
    }
    void TearDown() override {
        // The speed applies to the whole process and would otherwise carry over into later tests.
        simbus_time_set_scale(1.0);
        EXPECT_EQ(CFStandInLiveObjectCount(), live);
    }
    long live = 0;
};

// Record of a repeating timer: the time of each call, the next fire date seen during that call,
// and the number of calls after which the loop is stopped.
struct Ticks {
    std::vector<double> at;
    std::vector<double> scheduled;
    int stopAfter = 0;
    CFRunLoopRef loop = nullptr;
};

void onTick(CFRunLoopTimerRef t, void* info) {
    auto* k = static_cast<Ticks*>(info);
    k->at.push_back(CFAbsoluteTimeGetCurrent());
    k->scheduled.push_back(CFRunLoopTimerGetNextFireDate(t));
    // Stopping from inside the callback lets CFRunLoopRun return once this call is over; the timer
    // itself stays valid.
    if (int(k->at.size()) == k->stopAfter) CFRunLoopStop(k->loop);
}

TEST_F(RunLoopTest, RepeatingTimerFiresNeverEarlyAndStopsFromItsCallback) {
    std::thread th([] {
        Ticks k;
        k.stopAfter = 5;
        k.loop = CFRunLoopGetCurrent();
        // With no retain or release callback the timer merely borrows k, so k must outlive it.
        // Here t is released before k goes out of scope.
        CFRunLoopTimerContext ctx{0, &k, nullptr, nullptr, nullptr};
        const double start = CFAbsoluteTimeGetCurrent();
        CFRunLoopTimerRef t = CFRunLoopTimerCreate(nullptr, start, 0.01, 0, 0, onTick, &ctx);
        CFRunLoopAddTimer(k.loop, t, kCFRunLoopCommonModes);
        CFRunLoopRun();
        // A failed ASSERT leaves just this lambda, so the join outside still takes place.
        ASSERT_EQ(k.at.size(), 5u);
        for (size_t i = 0; i < k.at.size(); ++i) {
            EXPECT_GE(k.at[i], start + 0.01 * double(i) - 1e-9) << i;  // never early
            // While the callback runs the next date already lies one period (or more) ahead.
            EXPECT_GT(k.scheduled[i], i ? k.scheduled[i - 1] : start);
            const double periods = (k.scheduled[i] - start) / 0.01;  // on the grid of the first date
            // Doubles near 8e8 seconds have steps of about 0.12 microseconds, so the quotient is
            // not quite whole. The tolerance of 1e-3 periods is 10 microseconds.
            EXPECT_NEAR(periods, std::round(periods), 1e-3);
        }
        // Stopping the loop does not end a repeating timer; it has to be removed explicitly.
        EXPECT_TRUE(CFRunLoopTimerIsValid(t));
        CFRunLoopRemoveTimer(k.loop, t, kCFRunLoopCommonModes);
        EXPECT_FALSE(CFRunLoopContainsTimer(k.loop, t, kCFRunLoopCommonModes));
        CFRelease(t);
    });
    th.join();
}

struct OneShot {
    int fired = 0;
};
// Reads info without a check. Timers created with a null info in the tests below use DBL_MAX as
// their date, so this is never called for them.
void onOneShot(CFRunLoopTimerRef, void* info) { ++static_cast<OneShot*>(info)->fired; }

TEST_F(RunLoopTest, OneShotTimerFiresOnceAndNeverDateNeverFires) {
    std::thread th([] {
        CFRunLoopRef rl = CFRunLoopGetCurrent();
        OneShot a, never;
        CFRunLoopTimerContext ca{0, &a, nullptr, nullptr, nullptr}, cn{0, &never, nullptr, nullptr, nullptr};
        CFRunLoopTimerRef once = CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + 0.05, 0, 0, 0, onOneShot, &ca);
        // The huge interval makes this a repeating timer, so unlike the one-shot it stays valid
        // after firing and can be armed again.
        CFRunLoopTimerRef idle = CFRunLoopTimerCreate(nullptr, DBL_MAX, DBL_MAX, 0, 0, onOneShot, &cn);
        CFRunLoopAddTimer(rl, once, kCFRunLoopCommonModes);
        CFRunLoopAddTimer(rl, idle, kCFRunLoopCommonModes);
        // The idle timer keeps the mode from being empty, so the run lasts until its timeout and
        // does not report that it finished.
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.2, false), kCFRunLoopRunTimedOut);
        EXPECT_EQ(a.fired, 1);
        // Firing invalidates a timer with interval 0 and takes it out of the loop, so no removal
        // is needed.
        EXPECT_FALSE(CFRunLoopTimerIsValid(once));
        EXPECT_FALSE(CFRunLoopContainsTimer(rl, once, kCFRunLoopCommonModes));
        EXPECT_EQ(never.fired, 0);
        // Re-arming the idle timer 3 ms ahead (as a flush timer is) makes it fire once, then it is idle again.
        const double now = CFAbsoluteTimeGetCurrent();
        CFRunLoopTimerSetNextFireDate(idle, now + 0.003);
        EXPECT_EQ(CFRunLoopTimerGetNextFireDate(idle), now + 0.003);
        // The last argument asks to return after a source was handled. A timer is not a source, so
        // the run still ends by timeout.
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, true), kCFRunLoopRunTimedOut);
        EXPECT_EQ(never.fired, 1);
        // The next date is the old one plus DBL_MAX, which again lies beyond reach.
        EXPECT_GE(CFRunLoopTimerGetNextFireDate(idle), 1e300);
        CFRunLoopRemoveTimer(rl, idle, kCFRunLoopCommonModes);
        CFRelease(idle);
        CFRelease(once);
        // Nothing left in the loop: running it finishes at once.
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, false), kCFRunLoopRunFinished);
    });
    th.join();
}

// Shared by the writing main thread and the loop thread, hence the atomics. The first descriptor
// is the reading end, the second the writing end.
struct Pipe {
    int fds[2] = {-1, -1};
    std::atomic<int> bytes{0};
    std::atomic<std::thread::id> on{};
};

void onReadable(CFSocketRef s, CFSocketCallBackType type, CFDataRef, const void*, void* info) {
    auto* p = static_cast<Pipe*>(info);
    EXPECT_EQ(type, CFSocketCallBackType(kCFSocketReadCallBack));
    char c;
    // One byte is taken per call, though all three may already be waiting, so the count reaches 3
    // only if the callback comes again while data remains.
    if (read(CFSocketGetNative(s), &c, 1) == 1) {
        EXPECT_EQ(c, '~');
        p->on = std::this_thread::get_id();
        if (++p->bytes == 3) CFRunLoopStop(CFRunLoopGetCurrent());
    }
}

TEST_F(RunLoopTest, SocketSourceOverAPipeCallsBackOnTheLoopThread) {
    Pipe p;
    ASSERT_EQ(pipe(p.fds), 0);
    std::atomic<CFRunLoopRef> loop{nullptr};
    std::thread::id loopThread;
    std::thread th([&] {
        loopThread = std::this_thread::get_id();
        CFSocketContext ctx{0, &p, nullptr, nullptr, nullptr};
        CFSocketRef s = CFSocketCreateWithNative(nullptr, p.fds[0], kCFSocketReadCallBack, onReadable, &ctx);
        ASSERT_NE(s, nullptr);
        // By default invalidation closes the descriptor. Clearing the flag leaves it to the test,
        // which checks and closes it at the end.
        CFSocketSetSocketFlags(s, CFSocketGetSocketFlags(s) & ~CFOptionFlags(kCFSocketCloseOnInvalidate));
        CFRunLoopSourceRef src = CFSocketCreateRunLoopSource(nullptr, s, 0);
        CFRunLoopAddSource(CFRunLoopGetCurrent(), src, kCFRunLoopCommonModes);
        // Published after the source is in place, so the main thread never sees a loop with
        // nothing to wait for.
        loop = CFRunLoopGetCurrent();
        CFRunLoopRun();
        CFRunLoopRemoveSource(CFRunLoopGetCurrent(), src, kCFRunLoopCommonModes);
        CFRunLoopSourceInvalidate(src);
        // Invalidating the source invalidated its socket as well.
        EXPECT_FALSE(CFSocketIsValid(s));
        CFRelease(src);
        CFRelease(s);
    });
    while (!loop.load()) std::this_thread::yield();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(write(p.fds[1], "~", 1), 1);
    // Besides waiting for the loop to end, the join makes the plain variable loopThread readable
    // here without a race.
    th.join();
    EXPECT_EQ(p.bytes.load(), 3);
    EXPECT_EQ(p.on.load(), loopThread);
    // The descriptor stayed open (close-on-invalidate was cleared).
    EXPECT_NE(fcntl(p.fds[0], F_GETFD), -1);
    close(p.fds[0]);
    close(p.fds[1]);
}

// Written on the loop thread and read on the main thread. The retains field is the balance of
// retain and release calls on the info pointer.
struct Signalled {
    std::atomic<int> performed{0};
    std::atomic<std::thread::id> on{};
    std::atomic<int> retains{0};
};
void perform(void* info) {
    auto* s = static_cast<Signalled*>(info);
    s->on = std::this_thread::get_id();
    // The second call ends the first CFRunLoopRun of the thread.
    if (++s->performed == 2) CFRunLoopStop(CFRunLoopGetCurrent());
}
const void* retainInfo(const void* info) {
    ++static_cast<Signalled*>(const_cast<void*>(info))->retains;
    // The returned pointer is what the source keeps as its info.
    return info;
}
void releaseInfo(const void* info) { --static_cast<Signalled*>(const_cast<void*>(info))->retains; }

TEST_F(RunLoopTest, SourceSignalledFromAnotherThreadAndStopFromOutside) {
    Signalled sig;
    CFRunLoopSourceContext ctx{};
    ctx.info = &sig;
    ctx.retain = retainInfo;
    ctx.release = releaseInfo;
    ctx.perform = perform;
    CFRunLoopSourceRef src = CFRunLoopSourceCreate(nullptr, 0, &ctx);
    // Creating the source retained the info once, before any loop knows of it.
    EXPECT_EQ(sig.retains.load(), 1);
    std::atomic<CFRunLoopRef> loop{nullptr};
    std::thread::id loopThread;
    std::thread th([&] {
        loopThread = std::this_thread::get_id();
        // A timer keeps the loop busy until stopped from outside.
        CFRunLoopTimerRef keep = CFRunLoopTimerCreate(nullptr, DBL_MAX, 0, 0, 0, onOneShot, nullptr);
        CFRunLoopAddTimer(CFRunLoopGetCurrent(), keep, kCFRunLoopDefaultMode);
        // Published once the timer is in, so the run below cannot finish early for want of work.
        loop = CFRunLoopGetCurrent();
        CFRunLoopRun();  // stopped by the second perform
        CFRunLoopRun();  // stopped from the main thread
        CFRunLoopTimerInvalidate(keep);
        CFRelease(keep);
    });
    while (!loop.load()) std::this_thread::yield();
    CFRunLoopAddSource(loop, src, kCFRunLoopDefaultMode);  // picked up by the running loop
    for (int i = 0; i < 2; ++i) {
        while (sig.performed.load() != i) std::this_thread::yield();
        // Signals that arrive before the loop has acted merge into one call. Waiting for the
        // previous call first keeps the two apart; otherwise the count might stop at 1 and the
        // test would hang. The signal only marks the source, and the wake-up makes a sleeping loop
        // look at it.
        CFRunLoopSourceSignal(src);
        CFRunLoopWakeUp(loop);
    }
    while (sig.performed.load() != 2) std::this_thread::yield();
    // The loop runs again after the first stop; stop it from here once it waits.
    while (!CFRunLoopIsWaiting(loop)) std::this_thread::yield();
    // The count reaches 2 inside the callback, when the loop is not waiting. A waiting loop seen
    // afterwards is therefore in its second run, and the stop cannot hit the first.
    CFRunLoopStop(loop);
    th.join();
    EXPECT_EQ(sig.on.load(), loopThread);
    CFRelease(src);  // the thread's loop went with the thread and released it too
    // The last reference to the source is gone, so its release callback has balanced the retain
    // from creation.
    EXPECT_EQ(sig.retains.load(), 0);
}

void performNothing(void*) {}

// A source removed and released on another thread while the loop takes its list of sources
// must live until the loop is done with it.
TEST_F(RunLoopTest, SourceRemovedAndReleasedWhileTheLoopRunsOutlivesItsUse) {
    std::atomic<CFRunLoopRef> loop{nullptr};
    std::thread th([&] {
        CFRunLoopTimerRef keep = CFRunLoopTimerCreate(nullptr, DBL_MAX, 0, 0, 0, onOneShot, nullptr);
        CFRunLoopAddTimer(CFRunLoopGetCurrent(), keep, kCFRunLoopDefaultMode);
        loop = CFRunLoopGetCurrent();
        CFRunLoopRun();
        CFRunLoopTimerInvalidate(keep);
        CFRelease(keep);
    });
    while (!loop.load()) std::this_thread::yield();
    CFRunLoopSourceContext ctx{};
    ctx.perform = performNothing;
    // Many rounds are run because the overlap is a matter of timing. The wake-up sends the loop to
    // its sources just as this thread removes, invalidates and releases the same one. There is no
    // check in the loop body: a failure shows as a crash or as a wrong live object count in
    // teardown.
    for (int i = 0; i < 3000; ++i) {
        CFRunLoopSourceRef src = CFRunLoopSourceCreate(nullptr, 0, &ctx);
        CFRunLoopAddSource(loop, src, kCFRunLoopDefaultMode);
        CFRunLoopSourceSignal(src);
        CFRunLoopWakeUp(loop);
        CFRunLoopRemoveSource(loop, src, kCFRunLoopDefaultMode);
        CFRunLoopSourceInvalidate(src);
        CFRelease(src);
    }
    CFRunLoopStop(loop);
    th.join();
}

}  // namespace

namespace {

// Holds the clock in manual mode for one scope. Declared first in a test, it is destroyed last,
// also when a failed ASSERT leaves the body early.
struct ManualTime {
    ManualTime() { simbus_time_set_manual(1); }
    ~ManualTime() { simbus_time_set_manual(0); }
};

// Tags in the order their timers fired, and the number of calls to runNestedOnce, of which only
// the first runs the loop again.
struct Fired {
    std::vector<int> order;
    int nestedRuns = 0;
};

// Borrowed by the timer as its info, so it must live at least as long as the timer can fire.
struct TimerTag {
    Fired* fired;
    int tag;
};

void recordTag(CFRunLoopTimerRef, void* info) {
    auto* t = static_cast<TimerTag*>(info);
    t->fired->order.push_back(t->tag);
}

// Advances the clock past the next period and runs the loop inside the callback: the timer
// itself must not fire there, though it is due again.
void runNestedOnce(CFRunLoopTimerRef, void* info) {
    auto* t = static_cast<TimerTag*>(info);
    t->fired->order.push_back(t->tag);
    // Without this guard a further call would move the clock and run the loop again, and the test
    // could not count plain firings.
    if (t->fired->nestedRuns++ == 0) {
        // Three seconds cover several periods of the 1 s timer, so it is overdue when the nested
        // run looks for work.
        simbus_time_advance_us(3'000'000);
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    }
}

} // namespace

TEST_F(RunLoopTest, DueTimersFireInDeadlineOrderOnTheManualClock) {
    ManualTime manual;
    Fired fired;
    // Added in another order than their dates.
    const int delays[] = {3, 1, 4, 2};
    TimerTag tags[4];
    CFRunLoopTimerRef timers[4];
    const double now = CFAbsoluteTimeGetCurrent();
    for (int i = 0; i < 4; ++i) {
        // The timers keep pointers to these elements, so the array is a fixed one that never moves
        // its contents.
        tags[i] = {&fired, delays[i]};
        CFRunLoopTimerContext ctx{0, &tags[i], nullptr, nullptr, nullptr};
        timers[i] = CFRunLoopTimerCreate(nullptr, now + delays[i], 0, 0, 0, recordTag, &ctx);
        CFRunLoopAddTimer(CFRunLoopGetCurrent(), timers[i], kCFRunLoopDefaultMode);
    }
    // At 2.5 s the timers for 1 and 2 are due. The next advance reaches 12.5 s and makes 3 and 4
    // due together.
    simbus_time_advance_us(2'500'000);
    // A timeout of 0 makes a single pass without waiting, and that pass fires all timers already
    // due.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    EXPECT_EQ(fired.order, (std::vector<int>{1, 2}));
    simbus_time_advance_us(10'000'000);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    EXPECT_EQ(fired.order, (std::vector<int>{1, 2, 3, 4}));
    for (auto* t : timers) {
        EXPECT_FALSE(CFRunLoopTimerIsValid(t));
        CFRelease(t);
    }
}

TEST_F(RunLoopTest, TimerIsNotFiredAgainWhileItsCallbackRuns) {
    ManualTime manual;
    Fired fired;
    TimerTag tag{&fired, 7};
    CFRunLoopTimerContext ctx{0, &tag, nullptr, nullptr, nullptr};
    CFRunLoopTimerRef t =
        CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + 1, 1.0, 0, 0, runNestedOnce, &ctx);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), t, kCFRunLoopDefaultMode);
    // Brings the clock exactly to the first date, which already counts as due.
    simbus_time_advance_us(1'000'000);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    EXPECT_EQ(fired.order.size(), 1u);  // the nested run left it alone
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    // The clock has not moved since the nested run. The periods missed meanwhile give one call,
    // not one for each.
    EXPECT_EQ(fired.order.size(), 2u);  // due again once the callback has returned
    CFRunLoopTimerInvalidate(t);
    CFRelease(t);
}

TEST_F(RunLoopTest, MainLoopIsTheMainThreadsFromEveryThread) {
    CFRunLoopRef fromOther = nullptr;
    CFRunLoopRef otherOwn = nullptr;
    std::thread th([&] {
        fromOther = CFRunLoopGetMain();
        otherOwn = CFRunLoopGetCurrent();
    });
    th.join();
    EXPECT_EQ(fromOther, CFRunLoopGetCurrent());
    EXPECT_EQ(CFRunLoopGetMain(), CFRunLoopGetCurrent());
    // The second thread has ended, so its loop pointer may only be compared, not used.
    EXPECT_NE(otherOwn, fromOther);
}

TEST_F(RunLoopTest, AbsoluteTimeIsTheCalendarOfTheClock) {
    ManualTime manual;
    // Calendar time minus elapsed time is the calendar moment at which the clock read zero, the
    // value needed to undo the pinning at the end.
    const int64_t realStart = simbus_time_calendar_us() - int64_t(simbus_time_now_us());
    // 2024-01-01 00:00:00 UTC is 725760000 s after 2001-01-01.
    simbus_time_pin_calendar_start_us(1'704'067'200'000'000 - int64_t(simbus_time_now_us()));
    // The pinned moment is 1704067200 s after 1970, and 2001 began 978307200 s after 1970; the
    // difference is 725760000. The manual clock keeps time from passing between pinning and
    // reading.
    EXPECT_DOUBLE_EQ(CFAbsoluteTimeGetCurrent(), 725760000.0);
    simbus_time_advance_us(10'500'000);
    EXPECT_DOUBLE_EQ(CFAbsoluteTimeGetCurrent(), 725760010.5);
    // Puts the calendar back for the tests that run later in the same process.
    simbus_time_pin_calendar_start_us(realStart);
}
