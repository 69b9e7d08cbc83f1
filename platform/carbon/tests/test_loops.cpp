/*
 * Runs the main event loop, timers, modal loops and remote calls, and checks what fires, in which
 * order and on which thread. Timer tests put the simulated bus clock under manual control, so
 * deadlines are reached by advancing it rather than by waiting. Where the main thread is held
 * inside a loop, a ClockDriver thread advances the clock for it. Callbacks write into a struct
 * passed as their data pointer, and the test reads that struct once the loop has returned.
 */
#include "RuntimeFixture.h"
#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/Multiprocessing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr OSType kTestClass = fourCharCode("TEST");

using Loops = Runtime;

// Declared first in a test so that it is destroyed last, and the clock goes back to normal even
// when an ASSERT leaves the test early.
struct ManualTime {
    ManualTime() { simbus_time_set_manual(1); }
    ~ManualTime() { simbus_time_set_manual(0); }
};

// Moves the manual clock on in small steps while the main thread runs a loop.
class ClockDriver {
public:
    // Each turn advances the clock by stepUs and then sleeps 200 real microseconds, so simulated
    // seconds pass in a few milliseconds.
    explicit ClockDriver(uint64_t stepUs)
        : thread_([this, stepUs] {
              while (!stop_.load()) {
                  simbus_time_advance_us(stepUs);
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          }) {}
    ~ClockDriver() {
        // The flag has to be set before the join, or the thread would never leave its loop and the
        // join would not return.
        stop_ = true;
        thread_.join();
    }

private:
    // Must stay declared before thread_: members are initialised in this order, and the thread
    // reads the flag as soon as it starts.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Runs the loop without waiting, so whatever is due at the current clock is handled and control
// comes straight back.
void runOnce() {
    EXPECT_EQ(RunCurrentEventLoop(kEventDurationNoWait), noErr);
}

struct Count {
    int fired = 0;
    EventLoopTimerRef self = nullptr;
};

void countFire(EventLoopTimerRef, void* data) {
    ++static_cast<Count*>(data)->fired;
}

TEST_F(Loops, TenSecondOneShotFiresOnlyOnceTenSecondsHavePassed) {
    ManualTime manual;
    Count c;
    EventLoopTimerRef t;
    ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 10 * kEventDurationSecond, 0, NewEventLoopTimerUPP(countFire),
                                    &c, &t),
              noErr);
    // Stops 1,000 microseconds short of the deadline; the next step makes exactly 10,000,000,
    // which must be enough to fire.
    simbus_time_advance_us(9'999'000);
    runOnce();
    EXPECT_EQ(c.fired, 0);
    simbus_time_advance_us(1'000);
    runOnce();
    EXPECT_EQ(c.fired, 1);
    simbus_time_advance_us(100'000'000);
    runOnce();
    EXPECT_EQ(c.fired, 1); // once; it stays installed
    // Having fired, a one-shot timer can be armed again without being installed anew.
    ASSERT_EQ(SetEventLoopTimerNextFireTime(t, 2 * kEventDurationSecond), noErr);
    simbus_time_advance_us(2'000'000);
    runOnce();
    EXPECT_EQ(c.fired, 2);
    // Forever disarms the timer without removing it: another 1,000 seconds pass and the count
    // stays at 2.
    SetEventLoopTimerNextFireTime(t, kEventDurationForever);
    simbus_time_advance_us(1'000'000'000);
    runOnce();
    EXPECT_EQ(c.fired, 2);
    EXPECT_EQ(RemoveEventLoopTimer(t), noErr);
}

struct Order {
    std::vector<int> tags;
    std::vector<bool> early;
};
struct Tagged {
    Order* order;
    int tag;
    uint64_t dueUs;
};

void carbonTagged(EventLoopTimerRef, void* data) {
    auto* t = static_cast<Tagged*>(data);
    t->order->tags.push_back(t->tag);
    // Records whether the callback ran ahead of its deadline, so that firing too soon is caught as
    // well as firing in the wrong order.
    t->order->early.push_back(simbus_time_now_us() < t->dueUs);
    // Tag 4 has the latest deadline, so its callback ends the loop once the others have had their
    // turn.
    if (t->tag == 4)
        QuitApplicationEventLoop();
}

void cfTagged(CFRunLoopTimerRef, void* data) {
    // The timer argument is unused in carbonTagged, so null serves and both kinds of timer share
    // one body.
    carbonTagged(nullptr, data);
}

TEST_F(Loops, CarbonAndCFTimersShareOneLoopInDeadlineOrder) {
    ManualTime manual;
    Order order;
    // The manual clock stands still until the driver starts, so deadlines worked out from this one
    // reading agree with those of the timers installed below.
    const uint64_t now = simbus_time_now_us();
    Tagged carbon3{&order, 3, now + 3'000'000}, carbon1{&order, 1, now + 1'000'000}, cf2{&order, 2, now + 2'000'000},
        carbon4{&order, 4, now + 4'000'000};
    EventLoopTimerRef t3, t1, t4;
    // Installed as 3, 1, 4 and then the CF timer as 2, so the expected order 1, 2, 3, 4 cannot
    // come from the order of installation.
    InstallEventLoopTimer(GetMainEventLoop(), 3.0, 0, carbonTagged, &carbon3, &t3);
    InstallEventLoopTimer(GetCurrentEventLoop(), 1.0, 0, carbonTagged, &carbon1, &t1);
    InstallEventLoopTimer(GetMainEventLoop(), 4.0, 0, carbonTagged, &carbon4, &t4);
    CFRunLoopTimerContext ctx{0, &cf2, nullptr, nullptr, nullptr};
    CFRunLoopTimerRef t2 = CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + 2.0, 0, 0, 0, cfTagged, &ctx);
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), t2, kCFRunLoopDefaultMode);
    EXPECT_EQ(GetCFRunLoopFromEventLoop(GetMainEventLoop()), CFRunLoopGetCurrent());
    {
        // The step of 0.25 seconds is a quarter of the gap between deadlines. The enclosing block
        // joins the driver before the timers are removed.
        ClockDriver driver(250'000);
        RunApplicationEventLoop();
    }
    EXPECT_EQ(order.tags, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(order.early, std::vector<bool>(4, false));
    for (EventLoopTimerRef t : {t1, t3, t4})
        RemoveEventLoopTimer(t);
    CFRelease(t2);
}

void nestedRun(EventLoopTimerRef self, void* data) {
    auto* c = static_cast<Count*>(data);
    if (++c->fired == 1) {
        // Due three more times while the callback runs: it is left alone in the nested run.
        simbus_time_advance_us(3'000'000);
        EventRecord er;
        // Runs the loop again from inside the callback, giving the overdue timer a chance to fire,
        // which it must not take.
        WaitNextEvent(osMask, &er, 0, nullptr);
        EXPECT_EQ(c->fired, 1);
    } else {
        EXPECT_EQ(RemoveEventLoopTimer(self), noErr); // from its own callback
    }
}

TEST_F(Loops, RepeatingTimerIsNotFiredAgainWhileItsCallbackRuns) {
    ManualTime manual;
    Count c;
    EventLoopTimerRef t;
    InstallEventLoopTimer(GetMainEventLoop(), 1.0, 1.0, nestedRun, &c, &t);
    // The first firing comes at 1 second, and its callback moves the clock on to 4. The next run
    // fires once more and the callback removes its timer, so a further 5 seconds add nothing.
    simbus_time_advance_us(1'000'000);
    runOnce();
    EXPECT_EQ(c.fired, 1);
    runOnce();
    EXPECT_EQ(c.fired, 2); // due again after the callback returned; then removed itself
    simbus_time_advance_us(5'000'000);
    runOnce();
    EXPECT_EQ(c.fired, 2);
}

// The trace shows how the callbacks interleave. The T2 timer is kept here so that the T1 callback
// can arm it.
struct Script {
    std::vector<std::string> trace;
    WindowRef window;
    WindowRef other;
    EventLoopTimerRef t2 = nullptr;
};

void openModal(EventLoopTimerRef, void* data) {
    auto* s = static_cast<Script*>(data);
    s->trace.push_back("T0 start");
    // The callback stays in here until the modal loop is quit, so T1 and T2 have to fire from
    // within it.
    const OSStatus r = RunAppModalLoopForWindow(s->window);
    s->trace.push_back("T0 end " + std::to_string(r));
}

void tryToEndIt(EventLoopTimerRef, void* data) {
    auto* s = static_cast<Script*>(data);
    s->trace.push_back("T1");
    // None of these end the modal loop.
    QuitApplicationEventLoop();
    CFRunLoopStop(CFRunLoopGetMain());
    EXPECT_EQ(QuitAppModalLoopForWindow(s->other), paramErr);
    SetEventLoopTimerNextFireTime(s->t2, 1.0);
}

void endModal(EventLoopTimerRef, void* data) {
    auto* s = static_cast<Script*>(data);
    s->trace.push_back("T2");
    EXPECT_EQ(QuitAppModalLoopForWindow(s->window), noErr);
}

TEST_F(Loops, ModalLoopEndsOnlyThroughItsQuitAndTimersFireInside) {
    ManualTime manual;
    int w1 = 0, w2 = 0;
    Script s;
    // Addresses of local ints serve as two distinct window references. They are only compared as
    // identities here; no window is created.
    s.window = reinterpret_cast<WindowRef>(&w1);
    s.other = reinterpret_cast<WindowRef>(&w2);
    EventLoopTimerRef t0, t1;
    InstallEventLoopTimer(GetMainEventLoop(), 0, 0, openModal, &s, &t0);
    InstallEventLoopTimer(GetMainEventLoop(), 1.0, 0, tryToEndIt, &s, &t1);
    // Installed with no fire time, so T2 can run only after T1 has set one.
    InstallEventLoopTimer(GetMainEventLoop(), kEventDurationForever, 0, endModal, &s, &s.t2);
    EXPECT_EQ(RunAppModalLoopForWindow(nullptr), paramErr);
    {
        ClockDriver driver(100'000);
        RunApplicationEventLoop(); // ends with the quit asked for inside the modal loop
    }
    EXPECT_EQ(s.trace, (std::vector<std::string>{"T0 start", "T1", "T2", "T0 end 0"}));
    for (EventLoopTimerRef t : {t0, t1, s.t2})
        RemoveEventLoopTimer(t);
}

// ---- WaitNextEvent and remote calls ----

struct RemoteScript {
    std::thread::id ranOn;
    ItemCount queuedWhileRunning = 0;
    std::atomic<int> handled{0};
};

void* onMain(void* data) {
    auto* s = static_cast<RemoteScript*>(data);
    s->ranOn = std::this_thread::get_id();
    // Taken while the remote call runs, to show that the event posted earlier is still waiting in
    // the queue.
    s->queuedWhileRunning = GetNumEventsInQueue(GetMainEventQueue());
    return reinterpret_cast<void*>(intptr_t(55));
}

OSStatus postThenCall(void* data) {
    EventRef e = nullptr;
    CreateEvent(nullptr, kTestClass, 1, 0, kEventAttributeNone, &e);
    // Posted before the remote call, so the event is already queued when onMain runs. The queue
    // keeps its own reference, which is why this one can be released.
    PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
    ReleaseEvent(e);
    // Waits on this task until the main thread has run onMain, then passes its 55 on as the task's
    // exit status.
    return OSStatus(intptr_t(MPRemoteCall(onMain, data, kMPOwningProcessRemoteContext)));
}

OSStatus countHandled(EventHandlerCallRef, EventRef, void* data) {
    ++static_cast<RemoteScript*>(data)->handled;
    return noErr;
}

TEST_F(Loops, RemoteCallRunsInsideWaitNextEventWhileAPostedEventStaysQueued) {
    RemoteScript s;
    const EventTypeSpec spec[] = {{kTestClass, 1}};
    EventHandlerRef h;
    InstallApplicationEventHandler(countHandled, 1, spec, &s, &h);
    MPQueueID done;
    ASSERT_EQ(MPCreateQueue(&done), noErr);
    MPTaskID task;
    ASSERT_EQ(MPCreateTask(postThenCall, &s, 0, done, nullptr, nullptr, 0, &task), noErr);
    // The task wait loop: the operating system's events only, then a look at the queue.
    void* result = nullptr;
    EventRecord er;
    // The poll returns at once, and WaitNextEvent gives the remote call its chance to run. Without
    // it the task would wait for the main thread while the main thread waited for the task. The
    // exit status arrives as the third value from the queue.
    while (MPWaitOnQueue(done, nullptr, nullptr, &result, kDurationImmediate) == kMPTimeoutErr)
        WaitNextEvent(osMask, &er, 10, nullptr);
    EXPECT_EQ(intptr_t(result), 55);
    EXPECT_EQ(s.ranOn, std::this_thread::get_id());
    EXPECT_EQ(s.queuedWhileRunning, 1u);
    EXPECT_EQ(s.handled.load(), 0);
    EXPECT_EQ(GetNumEventsInQueue(GetMainEventQueue()), 1u);
    // A wider mask lets it through.
    WaitNextEvent(everyEvent, &er, 0, nullptr);
    EXPECT_EQ(s.handled.load(), 1);
    MPDeleteQueue(done);
    RemoveEventHandler(h);
}

TEST_F(Loops, RemoteCallFromTheMainThreadRunsAtOnce) {
    RemoteScript s;
    // No loop is run here, so the call has to be made directly; queued for the main thread to pick
    // up, it would wait on itself.
    EXPECT_EQ(intptr_t(MPRemoteCall(onMain, &s, kMPOwningProcessRemoteContext)), 55);
    EXPECT_EQ(s.ranOn, std::this_thread::get_id());
}

TEST_F(Loops, SafetyCapEndsAHungLoopAndWait) {
    CarbonStandInSetSafetyCap(0.05);
    int w = 0;
    // Nobody quits this loop and nothing is ever put on the queue below, so only the cap can end
    // either wait. Each reports its own timeout error.
    EXPECT_EQ(RunAppModalLoopForWindow(reinterpret_cast<WindowRef>(&w)), eventLoopTimedOutErr);
    MPQueueID q;
    MPCreateQueue(&q);
    EXPECT_EQ(MPWaitOnQueue(q, nullptr, nullptr, nullptr, kDurationForever), kMPTimeoutErr);
    MPDeleteQueue(q);
    EXPECT_EQ(CarbonStandInSafetyCapExpiries(), caps_ + 2);
    // Keeps the fixture's count in step with the two expiries caused on purpose.
    caps_ += 2;
}

} // namespace
