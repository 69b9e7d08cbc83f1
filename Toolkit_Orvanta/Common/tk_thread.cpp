/*
 * Starts, ends and schedules POSIX threads through a record the caller owns. The new thread reads
 * its function and argument from that record, so the record must stay in place until it has done
 * so. Ending a thread follows one path, with or without a time limit: ask it to stop, request
 * cancellation if that fails, then join. The joinable flag ties the steps together: create sets
 * it, join and detach clear it. It is a plain int, so one record must not be ended from two
 * threads at once.
 */
#include "Toolkit_Orvanta/Common/tk_thread.h"

#include <sched.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "Toolkit_Orvanta/Common/tk_time.h"

namespace {

void* tk_thread_main(void* p) {
    auto* rec = static_cast<tk_thread_rec*>(p);
    // The record may be gone once the function returns (a thread that deletes its own object).
    const tk_thread_function function = rec->function;
    void* const argument = rec->argument;
    // The int travels inside the pointer that the join hands back, and destroy narrows it again.
    // On Linux a function that returns -1 yields the same pointer as PTHREAD_CANCELED, and destroy
    // stores -1 for both.
    return reinterpret_cast<void*>(static_cast<intptr_t>(function(argument)));
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Joins, waiting at most until `deadline` when one is given.
int joinUntil(pthread_t thread, void** result, tk_wait_deadline* deadline) {
    if (!deadline) {
        return pthread_join(thread, result);
    }
    // The pause doubles while it is below 2 ms: 0.1, 0.2, 0.4, 0.8, 1.6, then 3.2 ms from there
    // on. A thread that ends soon is joined quickly, and a slow one costs few wake-ups.
    long pauseNs = 100000;
    for (;;) {
        const int r = pthread_tryjoin_np(thread, result);
        if (r != EBUSY) {
            return r;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Reaching the real moment is not yet a time-out: tk_wait_passed asks the toolkit clock
        // and, if time is left, moves deadline->real on, so the loop continues.
        if (!before(now, deadline->real) && tk_wait_passed(deadline)) {
            return ETIMEDOUT;
        }
        const timespec pause{0, pauseNs};
        nanosleep(&pause, nullptr);
        if (pauseNs < 2000000) {
            pauseNs *= 2;
        }
    }
}

// Waits for ever when `timed` is false, else `ms` from the end of the cancel step.
int destroy(tk_thread_rec* rec, int* exitValue, tk_thread_cancel_function cancel, void* context, bool timed,
            unsigned long ms) {
    if (!rec) {
        return EINVAL;
    }
    if (cancel) {
        const int r = cancel(context, exitValue);
        if (r != 0 && rec->joinable) {
            const int c = pthread_cancel(rec->thread);
            if (c != 0) {
                return r;
            }
        }
    }
    // Reached even after a cancel step when the thread is already joined or detached; exitValue
    // then keeps what the caller or cancel put there.
    if (!rec->joinable) {
        return 0;
    }
    void* result = nullptr;
    tk_wait_deadline deadline = tk_wait_deadline_ms(timed ? ms : 0);
    const int r = joinUntil(rec->thread, &result, timed ? &deadline : nullptr);
    // Returning before the flag is cleared lets a later destroy try the join again.
    if (r != 0) {
        return r;
    }
    rec->joinable = 0;
    if (exitValue) {
        // A cancelled thread has no exit value of its own.
        *exitValue = result == PTHREAD_CANCELED ? -1 : static_cast<int>(reinterpret_cast<intptr_t>(result));
    }
    return 0;
}

}  // namespace

int tk_thread_create(tk_thread_rec* rec, tk_thread_function function, void* argument) {
    if (!rec || !function) {
        return EINVAL;
    }
    // Filled in before pthread_create, since the new thread may read them at once.
    rec->function = function;
    rec->argument = argument;
    rec->joinable = 0;
    const int r = pthread_create(&rec->thread, nullptr, tk_thread_main, rec);
    if (r == 0) {
        rec->joinable = 1;
    }
    return r;
}

int tk_thread_destroy(tk_thread_rec* rec, int* exitValue, tk_thread_cancel_function cancel, void* context) {
    return destroy(rec, exitValue, cancel, context, false, 0);
}

int tk_thread_destroy_timeout(tk_thread_rec* rec, int* exitValue, tk_thread_cancel_function cancel, void* context,
                              unsigned long ms) {
    return destroy(rec, exitValue, cancel, context, true, ms);
}

int tk_thread_detach(tk_thread_rec* rec) {
    if (!rec) {
        return EINVAL;
    }
    if (!rec->joinable) {
        return 0;
    }
    const int r = pthread_detach(rec->thread);
    if (r == 0) {
        rec->joinable = 0;
    }
    return r;
}

int tk_thread_get_class(tk_thread_rec* rec, int* policy) {
    if (!rec || !policy) {
        return EINVAL;
    }
    sched_param param{};
    return pthread_getschedparam(rec->thread, policy, &param);
}

int tk_thread_get_priority(tk_thread_rec* rec, int* priority) {
    if (!rec || !priority) {
        return EINVAL;
    }
    sched_param param{};
    int policy = 0;
    const int r = pthread_getschedparam(rec->thread, &policy, &param);
    if (r == 0) {
        *priority = param.sched_priority;
    }
    return r;
}

int tk_thread_set_class(tk_thread_rec* rec, int policy) {
    if (!rec) {
        return EINVAL;
    }
    sched_param param{};
    int current = 0;
    const int r = pthread_getschedparam(rec->thread, &current, &param);
    // Hands back the priority just read together with the new policy. The call fails if that value
    // lies outside the new policy's range: priority 0 of SCHED_OTHER does not fit SCHED_FIFO,
    // which starts at 1 on Linux.
    return r != 0 ? r : pthread_setschedparam(rec->thread, policy, &param);
}

int tk_thread_set_priority(tk_thread_rec* rec, int priority) {
    if (!rec) {
        return EINVAL;
    }
    sched_param param{};
    int policy = 0;
    const int r = pthread_getschedparam(rec->thread, &policy, &param);
    if (r != 0) {
        return r;
    }
    param.sched_priority = priority;
    return pthread_setschedparam(rec->thread, policy, &param);
}

int tk_thread_get_class_value(int index, int* policy) {
    if (!policy) {
        return EINVAL;
    }
    switch (index) {
        case 0:
            *policy = SCHED_FIFO;
            return 0;
        case 1:
            *policy = SCHED_RR;
            return 0;
        case 2:
        case 3:
            *policy = SCHED_OTHER;
            return 0;
        default:
            // Tells an unknown index apart from a null pointer, which gives EINVAL; the two range
            // functions below pass it on.
            return 1;
    }
}

int tk_thread_get_priority_min(int index, int* priority) {
    if (!priority) {
        return EINVAL;
    }
    int policy = 0;
    const int r = tk_thread_get_class_value(index, &policy);
    if (r != 0) {
        return r;
    }
    const int value = sched_get_priority_min(policy);
    // -1 marks a failure, with the reason in errno; the output is then left unwritten.
    if (value == -1) {
        return errno;
    }
    *priority = value;
    return 0;
}

int tk_thread_get_priority_max(int index, int* priority) {
    if (!priority) {
        return EINVAL;
    }
    int policy = 0;
    const int r = tk_thread_get_class_value(index, &policy);
    if (r != 0) {
        return r;
    }
    const int value = sched_get_priority_max(policy);
    if (value == -1) {
        return errno;
    }
    *priority = value;
    return 0;
}

tk_thread_id tk_thread_get_current_id() { return static_cast<tk_thread_id>(pthread_self()); }

tk_thread_id tk_thread_get_id(const tk_thread_rec* rec) {
    return rec ? static_cast<tk_thread_id>(rec->thread) : static_cast<tk_thread_id>(-1);
}
