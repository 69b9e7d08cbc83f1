/*
 * Builds mutexes, semaphores, events and critical sections from pthread mutexes and condition
 * variables. Untimed and timed calls share one helper per kind and differ in whether they pass a
 * deadline; the sleeping itself happens in condWait. Mutex and critical section try their real
 * lock under a second mutex, the guard, and sleep on a condition variable while it is busy, which
 * is how they get timed waits in toolkit time. Semaphore and event keep plain counters under one
 * mutex.
 */
#include "Toolkit_Orvanta/Common/tk_sync.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "Toolkit_Orvanta/Common/tk_internal.h"
#include "Toolkit_Orvanta/Common/tk_time.h"

using tk_detail::Held;

namespace tk_detail {

int condInitMonotonic(pthread_cond_t* cond) {
    pthread_condattr_t attr;
    int r = pthread_condattr_init(&attr);
    if (r != 0) {
        return r;
    }
    // On the monotonic clock a change of the system's date neither shortens nor stretches a wait.
    // Deadlines passed to these condition variables must be measured on the same clock.
    r = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (r == 0) {
        r = pthread_cond_init(cond, &attr);
    }
    pthread_condattr_destroy(&attr);
    return r;
}

void fail(const std::string& text) {
    // Printed before the throw, so the text appears even if a caller swallows the exception.
    std::fprintf(stderr, "%s\n", text.c_str());
    throw std::logic_error(text);
}

}  // namespace tk_detail

namespace {

// Creates a mutex of the given pthread type. The attribute object is needed just for the
// initialisation and is destroyed on failure as well.
int mutexInit(pthread_mutex_t* m, int type) {
    pthread_mutexattr_t attr;
    int r = pthread_mutexattr_init(&attr);
    if (r != 0) {
        return r;
    }
    r = pthread_mutexattr_settype(&attr, type);
    if (r == 0) {
        r = pthread_mutex_init(m, &attr);
    }
    pthread_mutexattr_destroy(&attr);
    return r;
}

// Both arguments are evaluated before the call, so a destroy passed as b runs even when a already
// holds an error.
int firstError(int a, int b) { return a != 0 ? a : b; }

// Waits on `cond` (untimed when `deadline` is null). A timed wait whose real moment came before its toolkit
// time answers 0, as a spurious wake-up does: the callers look at their condition and wait again.
int condWait(pthread_cond_t* cond, pthread_mutex_t* mutex, tk_wait_deadline* deadline) {
    if (!deadline)
        return pthread_cond_wait(cond, mutex);
    const int r = pthread_cond_timedwait(cond, mutex, &deadline->real);
    // ETIMEDOUT gets through once toolkit time has really passed. Other errors are returned
    // unchanged.
    return r == ETIMEDOUT && !tk_wait_passed(deadline) ? 0 : r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------- mutex

int tk_mutex_create(tk_mutex_rec* rec) {
    if (!rec) {
        return EINVAL;
    }
    // The error-checking type makes an unlock by a thread that does not own the mutex return
    // EPERM. A trylock by the owner still answers EBUSY, so a second lock by the same thread waits
    // like one from another thread.
    int r = mutexInit(&rec->lock, PTHREAD_MUTEX_ERRORCHECK);
    if (r != 0) {
        return r;
    }
    r = tk_detail::condInitMonotonic(&rec->cond);
    if (r != 0) {
        pthread_mutex_destroy(&rec->lock);
        return r;
    }
    r = mutexInit(&rec->guard, PTHREAD_MUTEX_DEFAULT);
    if (r != 0) {
        pthread_cond_destroy(&rec->cond);
        pthread_mutex_destroy(&rec->lock);
    }
    return r;
}

int tk_mutex_destroy(tk_mutex_rec* rec) {
    if (!rec) {
        return EINVAL;
    }
    // Each part is destroyed whatever the others return, and the first error is kept.
    int r = pthread_mutex_destroy(&rec->lock);
    r = firstError(r, pthread_cond_destroy(&rec->cond));
    return firstError(r, pthread_mutex_destroy(&rec->guard));
}

namespace {

// Shared by the untimed and the timed lock. The guard is held for the attempt and given up by the
// condition wait while sleeping, so the owner can get in to unlock.
int mutexLock(tk_mutex_rec* rec, tk_wait_deadline* deadline) {
    if (!rec) {
        return EINVAL;
    }
    int r = pthread_mutex_lock(&rec->guard);
    if (r != 0) {
        return r;
    }
    // Releases the guard on each way out, including cancellation inside the wait.
    Held guard(&rec->guard);
    for (;;) {
        r = pthread_mutex_trylock(&rec->lock);
        // 0 means that the lock was taken and other codes are real errors; EBUSY alone is worth
        // waiting for.
        if (r != EBUSY) {
            break;
        }
        // A wake-up is no promise of ownership, as another thread may take the lock first; the
        // loop therefore tries again.
        const int w = condWait(&rec->cond, &rec->guard, deadline);
        if (w != 0) {
            r = w;
            break;
        }
    }
    guard.unlock();
    return r;
}

}  // namespace

int tk_mutex_lock(tk_mutex_rec* rec) { return mutexLock(rec, nullptr); }

int tk_mutex_lock_timeout(tk_mutex_rec* rec, unsigned long ms) {
    // The deadline is fixed once, before the loop, so repeated wake-ups do not extend the wait.
    tk_wait_deadline deadline = tk_wait_deadline_ms(ms);
    return mutexLock(rec, &deadline);
}

int tk_mutex_unlock(tk_mutex_rec* rec) {
    if (!rec) {
        return EINVAL;
    }
    // Unlocking and signalling under the guard closes the gap between another thread's failed
    // attempt and its sleep, where a signal would otherwise be lost.
    int r = pthread_mutex_lock(&rec->guard);
    if (r != 0) {
        return r;
    }
    r = pthread_mutex_unlock(&rec->lock);
    // Sent even if the unlock failed; a thread woken for nothing finds the lock busy and sleeps
    // again.
    pthread_cond_signal(&rec->cond);
    pthread_mutex_unlock(&rec->guard);
    return r;
}

// ------------------------------------------------------------------------------------------ semaphore

int tk_semaphore_create(tk_semaphore_rec* rec, int count) {
    if (!rec) {
        return EINVAL;
    }
    // The number of waits that pass before the first signal: the message queue starts one
    // semaphore at 256 for its free slots and one at 0 for its messages.
    rec->count = count;
    int r = mutexInit(&rec->mutex, PTHREAD_MUTEX_DEFAULT);
    if (r != 0) {
        return r;
    }
    r = tk_detail::condInitMonotonic(&rec->cond);
    if (r != 0) {
        pthread_mutex_destroy(&rec->mutex);
    }
    return r;
}

int tk_semaphore_destroy(tk_semaphore_rec* rec) {
    if (!rec) {
        return EINVAL;
    }
    const int r = pthread_cond_destroy(&rec->cond);
    return firstError(r, pthread_mutex_destroy(&rec->mutex));
}

int tk_semaphore_signal(tk_semaphore_rec* rec) {
    if (!rec) {
        return EINVAL;
    }
    const int r = pthread_mutex_lock(&rec->mutex);
    if (r != 0) {
        return r;
    }
    Held held(&rec->mutex);
    // The count remembers a signal that arrives with nobody waiting, so the next wait passes at
    // once.
    ++rec->count;
    pthread_cond_signal(&rec->cond);
    return held.unlock();
}

namespace {

int semaphoreWait(tk_semaphore_rec* rec, tk_wait_deadline* deadline) {
    if (!rec) {
        return EINVAL;
    }
    const int r = pthread_mutex_lock(&rec->mutex);
    if (r != 0) {
        return r;
    }
    Held held(&rec->mutex);
    // Checked again after each wake-up, because another thread may have taken the count in
    // between. A count that is already positive is taken without looking at the deadline, so a
    // timeout of 0 works as a plain try.
    while (rec->count <= 0) {
        const int w = condWait(&rec->cond, &rec->mutex, deadline);
        if (w != 0) {
            // Leaves the count as it was; the Held object unlocks the mutex.
            return w;
        }
    }
    --rec->count;
    held.unlock();
    return 0;
}

}  // namespace

int tk_semaphore_wait(tk_semaphore_rec* rec) { return semaphoreWait(rec, nullptr); }

int tk_semaphore_wait_timeout(tk_semaphore_rec* rec, unsigned long ms) {
    tk_wait_deadline deadline = tk_wait_deadline_ms(ms);
    return semaphoreWait(rec, &deadline);
}

// ---------------------------------------------------------------------------------------------- event

int tk_event_create(tk_event_rec* rec) {
    if (!rec) {
        return EINVAL;
    }
    rec->waiters = 0;
    // Holds the releases not yet used up, so an event can be set before its waiter arrives.
    rec->signals = 0;
    int r = tk_detail::condInitMonotonic(&rec->cond);
    if (r != 0) {
        return r;
    }
    r = mutexInit(&rec->mutex, PTHREAD_MUTEX_DEFAULT);
    if (r != 0) {
        pthread_cond_destroy(&rec->cond);
    }
    return r;
}

int tk_event_destroy(tk_event_rec* rec) {
    if (!rec) {
        return EINVAL;
    }
    const int r = pthread_cond_destroy(&rec->cond);
    return firstError(r, pthread_mutex_destroy(&rec->mutex));
}

namespace {

int eventSet(tk_event_rec* rec, tk_event_before_fn before, void* context, bool all) {
    if (!rec) {
        return EINVAL;
    }
    int r = pthread_mutex_lock(&rec->mutex);
    if (r != 0) {
        return r;
    }
    Held held(&rec->mutex);
    // The hook runs with the mutex held, as the waiters' haveToWait does, so shared state changed
    // here cannot slip between a waiter's check and its sleep. A non-zero result calls the set off
    // and is returned.
    if (before && (r = before(context)) != 0) {
        return r;
    }
    if (all) {
        pthread_cond_broadcast(&rec->cond);
        // Adds one release for each sleeping thread: three waiters raise signals from 0 to 3 and
        // each takes one. With nobody waiting it adds 0, so this form leaves nothing for later
        // waiters. Woken threads need the mutex first, so they see the new value.
        rec->signals += static_cast<int>(rec->waiters);
    } else {
        pthread_cond_signal(&rec->cond);
        // Assigned, not added: two sets in a row with no wait between them release a single wait.
        rec->signals = 1;
    }
    return held.unlock();
}

// Counts the caller as a waiter for the length of one condition wait (also if it is cancelled).
struct WaiterCount {
    // Built and destroyed with the event's mutex held, since the condition wait takes the mutex
    // back before it returns or unwinds. The counter needs no protection of its own for that
    // reason.
    explicit WaiterCount(int64_t& n) : n_(n) { ++n_; }
    ~WaiterCount() { --n_; }
    int64_t& n_;
};

int eventWait(tk_event_rec* rec, tk_event_havetowait_fn haveToWait, tk_event_action_fn action, void* context,
              tk_wait_deadline* deadline) {
    if (!rec) {
        return EINVAL;
    }
    int r = pthread_mutex_lock(&rec->mutex);
    if (r != 0) {
        return r;
    }
    Held held(&rec->mutex);
    // Sleeping is skipped when a signal is pending or when haveToWait answers 0 on its first call,
    // which gets round 0.
    if (rec->signals == 0 && (!haveToWait || haveToWait(context, 0) != 0)) {
        int round = 0;
        for (;;) {
            // The second argument tells the action where the wait stands: 0 before a sleep, 1
            // after it and 2 when the wait is over. A non-zero result ends the call with that
            // value.
            if (action && (r = action(context, 0)) != 0) {
                return r;
            }
            int w;
            {
                // The inner block lowers the count before the action below runs, so waiters counts
                // sleeping threads and not those running a hook.
                WaiterCount counted(rec->waiters);
                w = condWait(&rec->cond, &rec->mutex, deadline);
            }
            if (w != 0) {
                if (action) {
                    // Pairs with the earlier call for phase 0. Its result is ignored so that the
                    // caller gets the reason the wait failed.
                    action(context, 1);
                }
                return w;
            }
            if (action && (r = action(context, 1)) != 0) {
                return r;
            }
            // A pending signal ends the loop without asking haveToWait again. Otherwise the
            // predicate decides, with the round number going 1, 2 and so on.
            if (rec->signals != 0 || !haveToWait) {
                break;
            }
            ++round;
            if (haveToWait(context, round) == 0) {
                break;
            }
        }
    }
    // The wait can also end because the predicate was satisfied with no signal pending, so the
    // test keeps the count from going below 0.
    if (rec->signals > 0) {
        --rec->signals;
    }
    if (action && (r = action(context, 2)) != 0) {
        return r;
    }
    return held.unlock();
}

}  // namespace

int tk_event_set(tk_event_rec* rec, tk_event_before_fn before, void* context) {
    return eventSet(rec, before, context, false);
}

int tk_event_set_all(tk_event_rec* rec, tk_event_before_fn before, void* context) {
    return eventSet(rec, before, context, true);
}

int tk_event_wait(tk_event_rec* rec, tk_event_havetowait_fn haveToWait, tk_event_action_fn action, void* context) {
    return eventWait(rec, haveToWait, action, context, nullptr);
}

int tk_event_wait_timeout(tk_event_rec* rec, tk_event_havetowait_fn haveToWait, tk_event_action_fn action,
                          void* context, unsigned long ms) {
    tk_wait_deadline deadline = tk_wait_deadline_ms(ms);
    return eventWait(rec, haveToWait, action, context, &deadline);
}

// ----------------------------------------------------------------------------------- critical section

namespace {

// Shared by the whole program and atomic, so it can be replaced while other threads use sections.
std::atomic<tk_assertion_hook> gAssertionHook{nullptr};

// A null record: a failed assertion when the program installed a hook, else EINVAL.
int nullSection(int line) {
    // Loaded once into a local, so the pointer tested is the pointer called even if the hook is
    // replaced meanwhile. If the hook returns, the throw still keeps the caller from going on.
    if (tk_assertion_hook hook = gAssertionHook.load()) {
        hook("_CriticalSection", "Toolkit_Orvanta/Common/TKCriticalSection", line);
        throw std::logic_error("_CriticalSection");
    }
    return EINVAL;
}

// Returns from the function that uses it, which therefore has to return int. __LINE__ takes the
// line of the use, so the hook can tell the checks apart.
#define TK_CHECK_SECTION(rec)           \
    do {                                \
        if (!(rec)) {                   \
            return nullSection(__LINE__); \
        }                               \
    } while (0)

// Works like mutexLock, except that the lock is recursive: the owner's trylock succeeds again and
// entries goes from 1 to 2. entries is changed under the guard together with the lock, so the two
// agree.
int sectionEnter(tk_criticalsection_rec* rec, tk_wait_deadline* deadline) {
    int r = pthread_mutex_lock(&rec->guard);
    if (r != 0) {
        return r;
    }
    Held guard(&rec->guard);
    for (;;) {
        r = pthread_mutex_trylock(&rec->lock);
        if (r == 0) {
            ++rec->entries;
            return guard.unlock();
        }
        if (r != EBUSY) {
            return r;
        }
        // 0 means try again, as the section may have been taken by another thread before this one
        // woke.
        r = condWait(&rec->cond, &rec->guard, deadline);
        if (r != 0) {
            return r;
        }
    }
}

}  // namespace

void tk_criticalsection_set_assertion_hook(tk_assertion_hook hook) { gAssertionHook.store(hook); }

int tk_criticalsection_create(tk_criticalsection_rec* rec) {
    TK_CHECK_SECTION(rec);
    rec->entries = 0;
    // Recursive, so the owner can enter again, and each enter needs its own leave.
    int r = mutexInit(&rec->lock, PTHREAD_MUTEX_RECURSIVE);
    if (r != 0) {
        return r;
    }
    r = mutexInit(&rec->guard, PTHREAD_MUTEX_DEFAULT);
    if (r != 0) {
        pthread_mutex_destroy(&rec->lock);
        return r;
    }
    r = tk_detail::condInitMonotonic(&rec->cond);
    if (r != 0) {
        pthread_mutex_destroy(&rec->guard);
        pthread_mutex_destroy(&rec->lock);
    }
    return r;
}

// The same setup serves both, because a section made by either function can be entered with or
// without a timeout.
int tk_criticalsection_create_timeout(tk_criticalsection_rec* rec) { return tk_criticalsection_create(rec); }

int tk_criticalsection_destroy(tk_criticalsection_rec* rec) {
    TK_CHECK_SECTION(rec);
    rec->entries = 0;
    int r = pthread_mutex_destroy(&rec->lock);
    r = firstError(r, pthread_mutex_destroy(&rec->guard));
    return firstError(r, pthread_cond_destroy(&rec->cond));
}

int tk_criticalsection_enter(tk_criticalsection_rec* rec) {
    TK_CHECK_SECTION(rec);
    return sectionEnter(rec, nullptr);
}

int tk_criticalsection_enter_timeout(tk_criticalsection_rec* rec, unsigned long ms) {
    TK_CHECK_SECTION(rec);
    tk_wait_deadline deadline = tk_wait_deadline_ms(ms);
    return sectionEnter(rec, &deadline);
}

int tk_criticalsection_try_enter(tk_criticalsection_rec* rec) {
    TK_CHECK_SECTION(rec);
    int r = pthread_mutex_lock(&rec->guard);
    if (r != 0) {
        return r;
    }
    Held guard(&rec->guard);
    // Answers EBUSY straight away when another thread owns the section. The guard taken above is
    // held briefly by others, since a sleeping thread gives it up.
    r = pthread_mutex_trylock(&rec->lock);
    if (r != 0) {
        return r;
    }
    ++rec->entries;
    return guard.unlock();
}

int tk_criticalsection_leave(tk_criticalsection_rec* rec) {
    TK_CHECK_SECTION(rec);
    int r = pthread_mutex_lock(&rec->guard);
    if (r != 0) {
        return r;
    }
    Held guard(&rec->guard);
    // The recursive type refuses a thread that is not the owner with EPERM, and returning here
    // keeps entries unchanged.
    r = pthread_mutex_unlock(&rec->lock);
    if (r != 0) {
        return r;
    }
    // Going from 2 to 1 leaves the section owned, so a woken thread could not enter yet. The step
    // from 1 to 0 frees it and wakes one waiter, under the guard so that the signal is not missed.
    if (--rec->entries == 0) {
        pthread_cond_signal(&rec->cond);
    }
    return guard.unlock();
}
