#pragma once
// Function layer of the toolkit's locks and signals over POSIX threads.
//
// Every function works on a record the caller owns and returns 0 or an error number of the thread
// library (EINVAL for a null record). Timed waits take toolkit milliseconds (see tk_time.h) and
// report a time-out as ETIMEDOUT; they run against the monotonic clock.

#include <pthread.h>

#include <cstdint>

struct tk_mutex_rec {
    pthread_mutex_t lock;   // error-checking, so that an unlock by a non-owner is refused
    pthread_cond_t cond;
    pthread_mutex_t guard;
};

struct tk_semaphore_rec {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int count;
};

struct tk_event_rec {
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    int64_t waiters;
    int signals;
};

struct tk_criticalsection_rec {
    pthread_mutex_t lock;  // recursive
    pthread_cond_t cond;
    pthread_mutex_t guard;
    int64_t entries;
};

// Hooks of an event; each may be null. They run under the event's mutex and must not call back
// into the same event.
typedef int (*tk_event_before_fn)(void* context);
typedef int (*tk_event_havetowait_fn)(void* context, int round);
typedef int (*tk_event_action_fn)(void* context, int phase);

int tk_mutex_create(tk_mutex_rec* rec);
int tk_mutex_destroy(tk_mutex_rec* rec);
int tk_mutex_lock(tk_mutex_rec* rec);
int tk_mutex_lock_timeout(tk_mutex_rec* rec, unsigned long ms);
int tk_mutex_unlock(tk_mutex_rec* rec);

int tk_semaphore_create(tk_semaphore_rec* rec, int count);
int tk_semaphore_destroy(tk_semaphore_rec* rec);
int tk_semaphore_signal(tk_semaphore_rec* rec);
int tk_semaphore_wait(tk_semaphore_rec* rec);
int tk_semaphore_wait_timeout(tk_semaphore_rec* rec, unsigned long ms);

int tk_event_create(tk_event_rec* rec);
int tk_event_destroy(tk_event_rec* rec);
int tk_event_set(tk_event_rec* rec, tk_event_before_fn before, void* context);
int tk_event_set_all(tk_event_rec* rec, tk_event_before_fn before, void* context);
int tk_event_wait(tk_event_rec* rec, tk_event_havetowait_fn haveToWait, tk_event_action_fn action, void* context);
int tk_event_wait_timeout(tk_event_rec* rec, tk_event_havetowait_fn haveToWait, tk_event_action_fn action,
                          void* context, unsigned long ms);

// A null record is a failed assertion when a hook is installed (the capture application installs
// one that writes to its debug log): the hook gets the expression, the source file and the line,
// and the function throws std::logic_error. Without a hook a null record gives EINVAL.
typedef void (*tk_assertion_hook)(const char* expression, const char* file, int line);
void tk_criticalsection_set_assertion_hook(tk_assertion_hook hook);

int tk_criticalsection_create(tk_criticalsection_rec* rec);
int tk_criticalsection_create_timeout(tk_criticalsection_rec* rec);
int tk_criticalsection_destroy(tk_criticalsection_rec* rec);
int tk_criticalsection_enter(tk_criticalsection_rec* rec);
int tk_criticalsection_enter_timeout(tk_criticalsection_rec* rec, unsigned long ms);
int tk_criticalsection_try_enter(tk_criticalsection_rec* rec);
int tk_criticalsection_leave(tk_criticalsection_rec* rec);
