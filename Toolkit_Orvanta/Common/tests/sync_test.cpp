/*
 * Exercises the critical section, mutex, semaphore and event, mostly by holding an object on the
 * test thread and probing it from another one. Probes return error codes: EBUSY for a failed try
 * and ETIMEDOUT for a wait that ran out. Small subclasses of the event override its hooks to count
 * waiters or to refuse a signal. The remaining checks cover null records and the exceptions thrown
 * on copying.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Toolkit_Orvanta/Common/TKCriticalSection.h"
#include "Toolkit_Orvanta/Common/TKEvent.h"
#include "Toolkit_Orvanta/Common/TKMutex.h"
#include "Toolkit_Orvanta/Common/TKSemaphore.h"
#include "Toolkit_Orvanta/Common/tk_time.h"

#include "ToolkitTestSupport.h"

namespace {

// Used both for waits that must run out and for waits that should succeed at once, so it bounds
// how long a failing wait can hold up the test.
constexpr unsigned long kShortMs = 20;

// Runs `f` on another thread and returns its result.
template <class F>
int onOtherThread(F f) {
    // The join comes before the read, so the result needs no atomic. A callable that acquires
    // something must also release it itself, since its thread is gone when this returns.
    int r = -1;
    std::thread t([&] { r = f(); });
    t.join();
    return r;
}

TEST(TKCriticalSection, ThreeEntriesNeedThreeLeaves) {
    TKCriticalSection section(1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(section.Enter(), 0);
    }
    // With 0, 1 and 2 leaves done, 3, 2 and 1 entries remain, and each of them must still keep
    // other threads out. Probing from the owning thread would prove nothing, because the owner may
    // enter again.
    for (int leaves = 0; leaves < 3; ++leaves) {
        SCOPED_TRACE("after " + std::to_string(leaves) + " leaves");
        EXPECT_EQ(onOtherThread([&] { return section.TryEnter(); }), EBUSY);
        EXPECT_EQ(onOtherThread([&] { return section.Enter(kShortMs); }), ETIMEDOUT);
        ASSERT_EQ(section.Leave(), 0);
    }
    // After the third leave another thread gets in, and it has to leave on that same thread.
    EXPECT_EQ(onOtherThread([&] {
                  const int r = section.Enter(kShortMs);
                  if (r == 0) {
                      section.Leave();
                  }
                  return r;
              }),
              0);
}

TEST(TKCriticalSection, WaitingEnterWakesOnLastLeave) {
    TKCriticalSection section;
    ASSERT_EQ(section.Enter(), 0);
    ASSERT_EQ(section.Enter(), 0);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        // This wait has no time limit, so the join below returns only if the second leave really
        // lets this thread in.
        EXPECT_EQ(section.Enter(), 0);
        entered = true;
        section.Leave();
    });
    ASSERT_EQ(section.Leave(), 0);
    ASSERT_EQ(section.Leave(), 0);
    other.join();
    EXPECT_TRUE(entered);
}

TEST(TKCriticalSection, LeaveByNonOwnerFailsAndChangesNothing) {
    TKCriticalSection section;
    ASSERT_EQ(section.Enter(), 0);
    // The flag comes from the test support header; where it is off, a leave by a foreign thread is
    // not attempted at all.
    if (kForeignUnlockChecked) {
        EXPECT_NE(onOtherThread([&] { return section.Leave(); }), 0);
    }
    // The section must still be held by the test thread after the rejected leave.
    EXPECT_EQ(onOtherThread([&] { return section.TryEnter(); }), EBUSY);
    EXPECT_EQ(section.Leave(), 0);
    if (kForeignUnlockChecked) {
        EXPECT_NE(section.Leave(), 0);  // nothing left to leave
    }
}

TEST(TKCriticalSection, ConditionalAutoBlockLeavesWhatItHolds) {
    TKCriticalSection section;
    {
        // With false the block enters nothing, so its destructor has nothing to leave.
        TKConditionalCriticalSectionAutoBlock none(section, false);
        EXPECT_EQ(none.Entries(), 0);
        EXPECT_EQ(onOtherThread([&] {
                      const int r = section.TryEnter();
                      section.Leave();
                      return r;
                  }),
                  0);
    }
    {
        // The constructor enters once and the explicit Enter adds a second entry. The destructor
        // must leave both, which the probe after this scope confirms from another thread.
        TKConditionalCriticalSectionAutoBlock held(section, true);
        EXPECT_EQ(held.Enter(), 0);
        EXPECT_EQ(held.Entries(), 2);
        EXPECT_EQ(onOtherThread([&] { return section.TryEnter(); }), EBUSY);
    }
    EXPECT_EQ(onOtherThread([&] {
                  const int r = section.TryEnter();
                  section.Leave();
                  return r;
              }),
              0);
}

struct Asserted {
    static inline std::string expression;
    static inline std::string file;
    // The hook is a plain function without a user argument, so it stores what it receives in
    // static members. It copies the text into strings for the checks made later.
    static void hook(const char* e, const char* f, int) {
        expression = e;
        file = f;
    }
};

TEST(TKCriticalSection, NullRecordIsAnAssertionOnceAHookIsSet) {
    EXPECT_EQ(tk_criticalsection_enter(nullptr), EINVAL);
    // Without a hook a null record only yields EINVAL; with one set, the hook is called and the
    // function then throws.
    tk_criticalsection_set_assertion_hook(Asserted::hook);
    EXPECT_THROW(tk_criticalsection_leave(nullptr), std::logic_error);
    // The hook is global state. It is removed before the comparisons so that later calls with a
    // null record return EINVAL again.
    tk_criticalsection_set_assertion_hook(nullptr);
    EXPECT_EQ(Asserted::expression, "_CriticalSection");
    EXPECT_EQ(Asserted::file, "Toolkit_Orvanta/Common/TKCriticalSection");
}

TEST(TKMutex, TimedLockOfALockedMutexTimesOut) {
    TKMutex mutex;
    ASSERT_EQ(mutex.Lock(), 0);
    EXPECT_EQ(onOtherThread([&] { return mutex.Lock(kShortMs); }), ETIMEDOUT);
    if (kForeignUnlockChecked) {
        EXPECT_NE(onOtherThread([&] { return mutex.Unlock(); }), 0);  // not the owner
    }
    ASSERT_EQ(mutex.Unlock(), 0);
    EXPECT_EQ(onOtherThread([&] {
                  const int r = mutex.Lock(kShortMs);
                  mutex.Unlock();
                  return r;
              }),
              0);
}

TEST(TKMutex, WaitingLockWakesOnUnlock) {
    TKMutex mutex;
    int shared = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 200; ++k) {
                // The lock lasts for one iteration, so the four threads compete on each increment.
                // The counter is a plain int and only this mutex keeps all 4 * 200 = 800
                // increments.
                TKMutexAutoBlock lock(mutex);
                ++shared;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(shared, 800);
}

TEST(TKSemaphore, CountsSignals) {
    TKSemaphore sem(0);
    EXPECT_EQ(sem.Wait(kShortMs), ETIMEDOUT);
    // The signal comes before the wait and is stored, so the untimed wait that follows returns
    // without blocking.
    EXPECT_EQ(sem.Signal(), 0);
    EXPECT_EQ(sem.Wait(), 0);
    EXPECT_EQ(sem.Wait(kShortMs), ETIMEDOUT);
    TKSemaphore two(2);
    EXPECT_EQ(two.Wait(kShortMs), 0);
    EXPECT_EQ(two.Wait(kShortMs), 0);
    EXPECT_EQ(two.Wait(kShortMs), ETIMEDOUT);
}

TEST(TKEvent, SetTwiceIsRememberedOnce) {
    // The event holds a flag, not a count: two calls to Set let one wait through, whereas a
    // semaphore would let two through.
    TKEvent event;
    EXPECT_EQ(event.Set(), 0);
    EXPECT_EQ(event.Set(), 0);
    EXPECT_EQ(event.Wait(kShortMs), 0);  // at once: consumes the one signal
    EXPECT_EQ(event.Wait(kShortMs), ETIMEDOUT);
}

// Counts waiters as they register, under the event's lock right before they wait.
class CountingEvent : public TKEvent {
public:
    int DoDoRegister(void*) override {
        ++registered;
        return 0;
    }
    // Atomic because the test thread polls it without holding the event's lock.
    std::atomic<int> registered{0};
};

TEST(TKEvent, SetAllReleasesEveryWaiter) {
    CountingEvent event;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (event.Wait(5000) == 0) {
                ++released;
            }
        });
    }
    // SetAll reaches only threads that are already waiting. Calling it before all three have
    // registered would leave a late one to run into its 5000 ms limit.
    while (event.registered < 3) {
        tk_sleep_ms(1);
    }
    EXPECT_EQ(event.SetAll(), 0);
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(released, 3);
    EXPECT_EQ(event.Wait(kShortMs), ETIMEDOUT);  // every signal was consumed
}

// A hook that refuses makes Set fail without signalling.
class RefusingEvent : public TKEvent {
public:
    // Any nonzero result refuses the action, and Set hands this value back unchanged.
    int DoDoBefore(void*) override { return 7; }
};

TEST(TKEvent, HooksDecide) {
    TKEvent event;
    // Action numbers outside the known range are rejected on both sides, above and below.
    EXPECT_EQ(event.DoDoAction(nullptr, 3), EINVAL);
    EXPECT_EQ(event.DoDoAction(nullptr, -1), EINVAL);
    RefusingEvent refusing;
    EXPECT_EQ(refusing.Set(), 7);
    // The refused Set must not leave a signal behind for this wait to consume.
    EXPECT_EQ(refusing.Wait(kShortMs), ETIMEDOUT);
}

TEST(TKSync, CopiesAreRefusedWithTheirTexts) {
    // Returns the exception text, or a fixed phrase if nothing was thrown, so a copy that succeeds
    // shows up as a readable mismatch. The parameter is generic because every lambda has its own
    // type.
    auto text = [](auto f) {
        try {
            f();
        } catch (const std::logic_error& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    TKMutex m;
    TKSemaphore s(0);
    TKEvent e;
    TKCriticalSection c;
    EXPECT_EQ(text([&] { TKMutex x(m); }), "TKMutex::TKMutex(const TKMutex&) is not allowed!");
    EXPECT_EQ(text([&] { TKSemaphore x(s); }), "TKSemaphore::TKSemaphore(const TKSemaphore&) is not allowed!");
    EXPECT_EQ(text([&] { TKEvent x(e); }), "TKEvent::TKEvent(const TKEvent&) is not allowed!");
    EXPECT_EQ(text([&] { TKCriticalSection x(c); }),
              "TKCriticalSection::TKCriticalSection(const TKCriticalSection&) is not allowed!");
    // Assigning the section to itself is refused as well, so there is no exception for
    // self-assignment.
    EXPECT_EQ(text([&] { c = c; }),
              "TKCriticalSection & TKCriticalSection::operator =(const TKCriticalSection&) is not allowed!");
}

}  // namespace
