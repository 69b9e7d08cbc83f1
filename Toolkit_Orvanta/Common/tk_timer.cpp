/*
 * Runs a callback on a thread of its own, once or periodically. The thread waits on an event for
 * the rest of the interval: a time-out means the callback is due, a wake-up means the state bits
 * must be read again. Stop and destroy set their bit in a hook of that event, then wait for the
 * thread to park or to end. A stopped timer stays parked until it is destroyed, since the stop bit
 * is cleared only when the thread's loop ends.
 */
#include "Toolkit_Orvanta/Common/tk_timer.h"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>

#include "Toolkit_Orvanta/Common/tk_sync.h"
#include "Toolkit_Orvanta/Common/tk_thread.h"
#include "Toolkit_Orvanta/Common/tk_time.h"

namespace {

constexpr unsigned kStopped = 4;
constexpr unsigned kQuit = 8;
constexpr unsigned long kStopWaitMs = 5000;

}  // namespace

// Kept on the heap apart from the caller's record, so that a thread which outlasts a timed-out
// destroy still has its data.
struct tk_timer_core {
    tk_thread_rec thread{};
    tk_event_rec event{};
    // This field and the next three are set before the thread starts and not changed afterwards,
    // so they need no atomics.
    unsigned long interval = 0;
    bool periodic = false;
    tk_timer_callback callback = nullptr;
    void* user = nullptr;
    // 0 once the thread is parked or its loop has ended; tk_timer_stop polls it.
    std::atomic<int> running{0};
    std::atomic<int> fired{0};
    std::atomic<unsigned> state{0};
    std::atomic<pthread_t> self{};
    // Set after self, so that onTimerThread does not compare against an id not yet stored.
    std::atomic<bool> selfKnown{false};
    double start = 0;  // timer thread only
    // The record and the thread each hold one; the last to let go frees the core.
    std::atomic<int> refs{2};
};

namespace {

// fetch_sub returns the count before the decrement, so 1 means the caller was the last holder.
void release(tk_timer_core* c) {
    if (c->refs.fetch_sub(1) == 1) {
        tk_event_destroy(&c->event);
        delete c;
    }
}

int setStop(void* p) {
    static_cast<tk_timer_core*>(p)->state.fetch_or(kStopped);
    return 0;
}

int setQuit(void* p) {
    static_cast<tk_timer_core*>(p)->state.fetch_or(kQuit);
    return 0;
}

int whileNoQuit(void* p, int) { return (static_cast<tk_timer_core*>(p)->state.load() & kQuit) == 0; }

// Lowering running here, under the event's mutex, is what lets a waiting tk_timer_stop return.
int parkAction(void* p, int phase) {
    auto* c = static_cast<tk_timer_core*>(p);
    if (phase == 0) {
        c->running = 0;
    } else if (phase == 2) {
        c->running = 1;
    }
    return 0;
}

// Leaves kStopped and kQuit alone: a state of 7 becomes 4.
int clearLowBits(void* p, int phase) {
    if (phase == 0) {
        static_cast<tk_timer_core*>(p)->state.fetch_and(~3u);
    }
    return 0;
}

bool onTimerThread(const tk_timer_core* c) { return c->selfKnown.load() && pthread_equal(c->self.load(), pthread_self()); }

int runTimer(tk_timer_core* c) {
    c->start = tk_ticks_ms();
    c->running = 1;
    while ((c->state.load() & kQuit) == 0) {
        const unsigned state = c->state.load();
        // A one-shot timer that has fired parks here like a stopped one and stays until the quit
        // bit is set.
        if ((c->fired.load() && !c->periodic) || (state & (kStopped | kQuit)) != 0) {
            if (state & kQuit) {
                break;
            }
            const int r = tk_event_wait(&c->event, whileNoQuit, parkAction, c);
            if (r != 0) {
                c->running = 0;
                return r;
            }
            continue;
        }
        const double elapsed = tk_ticks_ms() - c->start;
        // With interval 100, start 1000 and a clock of 1030, 70 ms remain. An overdue interval
        // gives 0, as a negative value must not be converted to unsigned.
        const unsigned long remaining =
            elapsed >= double(c->interval) ? 0 : static_cast<unsigned long>(double(c->interval) - elapsed);
        const int w = tk_event_wait_timeout(&c->event, nullptr, clearLowBits, c, remaining);
        if (w == 0) {
            continue;  // a command: look at the state again, the interval keeps its start
        }
        if (w != ETIMEDOUT) {
            c->running = 0;
            return w;
        }
        c->fired = 1;
        if (c->periodic) {
            // With interval 100 and start 1000, a callback running from 1100 to 1130 is next due
            // at 1200, not 1230. Periods missed during a long callback follow without a pause.
            c->start += double(c->interval);  // from the planned start, so the callback's run time does not drift
        }
        // A non-zero result stops the timer from within; the next turn of the loop sees the bit
        // and parks.
        if (c->callback(c->user) != 0) {
            const int r = tk_event_set(&c->event, setStop, c);
            if (r != 0) {
                c->running = 0;
                return r;
            }
        }
    }
    c->state = 0;
    c->running = 0;
    return 0;
}

// A failed signal is returned as is, which makes the thread layer fall back to pthread_cancel.
int cancelTimer(void* p, int*) { return tk_event_set(&static_cast<tk_timer_core*>(p)->event, setQuit, p); }

}  // namespace

int tk_timer_thread_main(void* core) {
    auto* c = static_cast<tk_timer_core*>(core);
    if (!c) {
        return EINVAL;
    }
    c->self = pthread_self();
    c->selfKnown = true;
    const int r = runTimer(c);
    // May free the core, so the result is held in a local and c is not used after this.
    release(c);
    return r;
}

int tk_timer_create(tk_timer_rec* rec, unsigned long intervalMs, tk_timer_callback callback, void* user,
                    int periodic) {
    if (!rec || !callback) {
        return EINVAL;
    }
    rec->core = nullptr;
    auto* c = new (std::nothrow) tk_timer_core;
    if (!c) {
        return ENOMEM;
    }
    int r = tk_event_create(&c->event);
    if (r != 0) {
        delete c;
        return r;
    }
    c->interval = intervalMs;
    c->callback = callback;
    c->user = user;
    c->periodic = periodic != 0;
    // Set already here, so that a stop right after create waits for the thread to park instead of
    // returning early.
    c->running = 1;
    rec->core = c;  // before the thread starts: its callback may stop the timer through the record
    r = tk_thread_create(&c->thread, tk_timer_thread_main, c);
    // No thread took up the second reference, so the core is deleted directly; release would only
    // lower the count to 1.
    if (r != 0) {
        rec->core = nullptr;
        tk_event_destroy(&c->event);
        delete c;
        return r;
    }
    return 0;
}

int tk_timer_create_periodic(tk_timer_rec* rec, unsigned long intervalMs, tk_timer_callback callback, void* user) {
    return tk_timer_create(rec, intervalMs, callback, user, 1);
}

int tk_timer_stop(tk_timer_rec* rec) {
    if (!rec || !rec->core) {
        return EINVAL;
    }
    tk_timer_core* c = rec->core;
    const int r = tk_event_set(&c->event, setStop, c);
    if (r != 0) {
        return r;
    }
    // Waiting here would be waiting for itself; the stop takes effect once the callback returns.
    if (onTimerThread(c)) {
        return 0;
    }
    const double deadline = tk_ticks_ms() + double(kStopWaitMs);
    while (c->running.load() != 0) {
        if (tk_ticks_ms() >= deadline) {
            // The stop bit stays set, so the timer still parks when its callback returns.
            return EBUSY;
        }
        tk_thread_yield();
    }
    return 0;
}

int tk_timer_destroy(tk_timer_rec* rec) {
    if (!rec || !rec->core) {
        return EINVAL;
    }
    tk_timer_core* c = rec->core;
    // A thread cannot join itself, so a callback may stop its timer but not destroy it.
    if (onTimerThread(c)) {
        return EDEADLK;
    }
    int result = 0;
    if (c->running.load() != 0) {
        // A failed stop does not end the teardown. Stop and join each have their own limit, so a
        // hanging callback can hold the caller for about 10000 toolkit ms.
        result = tk_timer_stop(rec);
    }
    int exitValue = 0;
    const int r = tk_thread_destroy_timeout(&c->thread, &exitValue, cancelTimer, c, kStopWaitMs);
    if (r == ETIMEDOUT) {
        std::fprintf(stderr, "tk_timer_destroy: the timer thread did not end within %lu ms; detached\n", kStopWaitMs);
        // The detached thread keeps its reference and frees the core when it ends.
        tk_thread_detach(&c->thread);
    }
    rec->core = nullptr;
    release(c);
    // The stop's error comes first, then the join's, then the thread's own result.
    if (result != 0) {
        return result;
    }
    return r != 0 ? r : exitValue;
}

void tk_thread_yield() { sched_yield(); }
