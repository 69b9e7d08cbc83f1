#pragma once
// A timer that calls a function after an interval, once or periodically, on a thread of its own, and the
// processor yield the timer's stop wait uses. Time is toolkit time (tk_time.h), so a scaled time base shortens
// every interval.
//
// Results: 0, EINVAL for a missing record or callback, EBUSY when a stop was not seen within 5000 ms,
// ETIMEDOUT when destroy gave up on a thread that did not end within 5000 ms (the thread is then detached,
// never killed, and frees its own state when it finally ends), or a thread-library error.

typedef int (*tk_timer_callback)(void* user);

struct tk_timer_core;

// Zero while no timer exists. The timer's state lives behind `core`, so a thread that outlives its destroy
// never touches the caller's record.
struct tk_timer_rec {
    tk_timer_core* core;
};

// Starts the timer thread; the first interval begins now. A callback result other than 0 stops the timer.
int tk_timer_create(tk_timer_rec* rec, unsigned long intervalMs, tk_timer_callback callback, void* user,
                    int periodic);
int tk_timer_create_periodic(tk_timer_rec* rec, unsigned long intervalMs, tk_timer_callback callback, void* user);

// Parks the timer for good (there is no re-arm). From the timer's own callback it returns at once; from any
// other thread it waits until the timer thread has parked.
int tk_timer_stop(tk_timer_rec* rec);

// Stops the timer, ends its thread and clears the record; the result is the thread's exit value or the first
// error. Not from the timer's own callback (EDEADLK).
int tk_timer_destroy(tk_timer_rec* rec);

// The timer thread: tk_timer_create starts it with the timer's state (`core` of the record). It waits out the
// intervals, calls the callback, parks when stopped or spent and returns when destroyed; EINVAL for null.
int tk_timer_thread_main(void* core);

// Gives up the rest of the calling thread's time slice.
void tk_thread_yield();
