#pragma once
// Function layer of the toolkit's threads over POSIX threads. Results: 0 or an error number of the
// thread library; EINVAL for a missing record or output pointer.

#include <pthread.h>

typedef int (*tk_thread_function)(void* argument);
// Asked to make the thread end; non-zero when it could not, so the thread gets cancelled.
typedef int (*tk_thread_cancel_function)(void* context, int* exitValue);
typedef unsigned long tk_thread_id;

struct tk_thread_rec {
    tk_thread_function function;
    void* argument;
    pthread_t thread;
    int joinable;  // 1 from a successful create until the thread is joined or detached
};

// Starts a joinable thread that runs function(argument).
int tk_thread_create(tk_thread_rec* rec, tk_thread_function function, void* argument);

// Calls cancel(context, exitValue) when given; when it reports failure, requests cancellation of the
// thread (its result is returned, without joining, when even the request fails). Then joins the
// thread and stores its exit value through exitValue when given.
int tk_thread_destroy(tk_thread_rec* rec, int* exitValue, tk_thread_cancel_function cancel, void* context);

// The same, but waits at most `ms` toolkit milliseconds (after the cancel step) for the thread to
// end. A thread still running then is left running and joinable (never killed) and ETIMEDOUT is
// returned; a later destroy may join it.
int tk_thread_destroy_timeout(tk_thread_rec* rec, int* exitValue, tk_thread_cancel_function cancel, void* context,
                              unsigned long ms);

// Detaches a thread that nobody will join (a thread that deletes its own object).
int tk_thread_detach(tk_thread_rec* rec);

int tk_thread_get_class(tk_thread_rec* rec, int* policy);
int tk_thread_get_priority(tk_thread_rec* rec, int* priority);
int tk_thread_set_class(tk_thread_rec* rec, int policy);      // keeps the priority
int tk_thread_set_priority(tk_thread_rec* rec, int priority);  // keeps the policy

// Scheduling class index: 0 SCHED_FIFO, 1 SCHED_RR, 2 and 3 SCHED_OTHER; other indices give 1.
int tk_thread_get_class_value(int index, int* policy);
int tk_thread_get_priority_min(int index, int* priority);
int tk_thread_get_priority_max(int index, int* priority);

tk_thread_id tk_thread_get_current_id();
// The thread id in rec; all ones for a null rec.
tk_thread_id tk_thread_get_id(const tk_thread_rec* rec);
