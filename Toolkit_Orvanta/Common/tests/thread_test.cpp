/*
 * Runs the thread class through small subclasses whose DoWork returns quickly, ends its own loop
 * or blocks, and then calls the C-style thread functions directly. Test and worker meet through
 * atomics and semaphores, so a test that needs the worker inside DoWork waits for a sign of it
 * before calling Stop. Status codes, exit values and error numbers are compared with fixed
 * numbers, which makes these tests a record of what callers may rely on.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cerrno>

#include "Toolkit_Orvanta/Common/TKSemaphore.h"
#include "Toolkit_Orvanta/Common/TKThread.h"
#include "Toolkit_Orvanta/Common/tk_thread.h"
#include "Toolkit_Orvanta/Common/tk_time.h"

#if defined(__SANITIZE_THREAD__)
#define TK_UNDER_TSAN 1
#else
#define TK_UNDER_TSAN 0
#endif

namespace {

// The destructor stops the thread itself, because the worker uses rounds and this DoWork, and both
// are gone once the base class destructor runs.
class Counter : public TKThread {
public:
    ~Counter() override { Stop(); }
    void DoWork() override {
        ++rounds;
        tk_sleep_ms(1);
    }
    std::atomic<int> rounds{0};
};

TEST(TKThread, StartAndStopAreIdempotent) {
    Counter t;
    EXPECT_EQ(t.Status(), 0);
    EXPECT_EQ(t.Stop(), 0);  // nothing running
    ASSERT_EQ(t.Start(), 0);
    EXPECT_EQ(t.Status(), 2);
    const tk_thread_id id = t.GetThreadID();
    EXPECT_EQ(t.Start(), 0);  // already running: nothing new
    EXPECT_EQ(t.GetThreadID(), id);
    EXPECT_EQ(t.WaitForStart(10), 0);
    EXPECT_EQ(t.WaitForStop(10), 1);
    // Wait for one finished increment, so that the Stop below ends a loop that is really working.
    while (t.rounds == 0) {
        tk_sleep_ms(1);
    }
    // Starts at -1 so that the 0 expected below must have been written by Stop.
    int exitValue = -1;
    EXPECT_EQ(t.Stop(exitValue), 0);
    EXPECT_EQ(exitValue, 0);
    EXPECT_EQ(t.Status(), 0);
    EXPECT_EQ(t.Stop(), 0);
    // It can run again.
    ASSERT_EQ(t.Start(), 0);
    EXPECT_EQ(t.Stop(), 0);
}

// Ends its own main loop after one round and deletes itself.
class SelfDeleting : public TKThread {
public:
    explicit SelfDeleting(TKSemaphore& gone) : TKThread(true), gone_(gone) {}
    // Signalled from the destructor, so a successful wait in the test proves that the delete took
    // place.
    ~SelfDeleting() override { gone_.Signal(); }
    void DoWork() override { status_ = 3; }

private:
    TKSemaphore& gone_;
};

TEST(TKThread, AutoDestroyDeletesItselfAfterItsLoop) {
    TKSemaphore gone(0);
    // The object frees itself, so the test has no delete. GetAutoDestroy is read before Start
    // because t may already be dangling once Start returns.
    auto* t = new SelfDeleting(gone);
    EXPECT_TRUE(t->GetAutoDestroy());
    const int started = t->Start();  // 0, or 1 when the loop was over before it was seen running
    EXPECT_TRUE(started == 0 || started == 1) << started;
    EXPECT_EQ(gone.Wait(5000), 0);
}

// A DoWork that never comes back on its own: it waits on a semaphore nobody signals.
class Stuck : public TKThread {
public:
    ~Stuck() override { Stop(); }
    void DoWork() override {
        entered.Signal();
        // The semaphore sleeps in a pthread condition wait, which is a cancellation point, so a
        // cancel request can end this call.
        gate.Wait();
    }
    TKSemaphore entered{0};
    TKSemaphore gate{0};
};

TEST(TKThread, StopCancelsAWorkThatDoesNotReturn) {
    if (TK_UNDER_TSAN) {
        GTEST_SKIP() << "thread cancellation is not supported under the thread sanitizer";
    }
    // The 5000 ms stop waits last 250 ms each.
    struct Scaled {
        Scaled() { tk_timebase_set_scale(20.0); }
        ~Scaled() { tk_timebase_set_scale(1.0); }
    } scaled;
    {
        // Lives in an inner block so that its destructor, which calls Stop again, still runs at
        // the scaled speed.
        Stuck t;
        ASSERT_EQ(t.Start(), 0);
        ASSERT_EQ(t.entered.Wait(5000), 0);
        EXPECT_EQ(t.Stop(), 0);
        EXPECT_EQ(t.Status(), 0);
        // The cancelled wait gave its semaphore's lock back.
        EXPECT_EQ(t.gate.Signal(), 0);
        // The cancelled wait took no count, so the Signal above raised it from 0 to 1 and this
        // wait finds it.
        EXPECT_EQ(t.gate.Wait(10), 0);
    }
}

TEST(TkThread, FunctionLayerChecksArgumentsAndReturnsExitValue) {
    tk_thread_rec rec{};
    EXPECT_EQ(tk_thread_create(nullptr, [](void*) { return 0; }, nullptr), EINVAL);
    EXPECT_EQ(tk_thread_create(&rec, nullptr, nullptr), EINVAL);
    EXPECT_EQ(tk_thread_destroy(nullptr, nullptr, nullptr, nullptr), EINVAL);
    EXPECT_EQ(tk_thread_get_id(nullptr), static_cast<tk_thread_id>(-1));

    ASSERT_EQ(tk_thread_create(&rec, [](void* p) { return *static_cast<int*>(p); }, new int(42)), 0);
    int exitValue = 0;
    EXPECT_EQ(tk_thread_destroy(&rec, &exitValue, nullptr, nullptr), 0);
    // The thread reads the int through this pointer, so it is freed after tk_thread_destroy has
    // delivered the exit value.
    delete static_cast<int*>(rec.argument);
    EXPECT_EQ(exitValue, 42);
}

TEST(TkThread, SchedulingClassTable) {
    int policy = -1;
    EXPECT_EQ(tk_thread_get_class_value(0, &policy), 0);
    EXPECT_EQ(policy, SCHED_FIFO);
    EXPECT_EQ(tk_thread_get_class_value(1, &policy), 0);
    EXPECT_EQ(policy, SCHED_RR);
    for (int index : {2, 3}) {
        EXPECT_EQ(tk_thread_get_class_value(index, &policy), 0);
        EXPECT_EQ(policy, SCHED_OTHER);
    }
    // An index outside 0 to 3 answers 1, while a null result pointer answers EINVAL.
    EXPECT_EQ(tk_thread_get_class_value(4, &policy), 1);
    EXPECT_EQ(tk_thread_get_class_value(-1, &policy), 1);
    EXPECT_EQ(tk_thread_get_class_value(0, nullptr), EINVAL);
    int lo = -1, hi = -1;
    EXPECT_EQ(tk_thread_get_priority_min(2, &lo), 0);
    EXPECT_EQ(tk_thread_get_priority_max(2, &hi), 0);
    EXPECT_LE(lo, hi);
    EXPECT_EQ(tk_thread_get_priority_max(9, &hi), 1);
    EXPECT_EQ(tk_thread_get_priority_min(2, nullptr), EINVAL);

    Counter t;
    ASSERT_EQ(t.Start(), 0);
    EXPECT_EQ(t.GetClass(policy), 0);
    EXPECT_EQ(policy, SCHED_OTHER);
    int priority = -1;
    EXPECT_EQ(t.GetPriority(priority), 0);
    // Writes back the value just read, so the thread's scheduling stays as it was.
    EXPECT_EQ(t.SetPriority(priority), 0);
    EXPECT_EQ(t.Stop(), 0);
}

}  // namespace
