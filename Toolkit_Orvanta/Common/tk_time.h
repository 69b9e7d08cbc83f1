#pragma once
// Millisecond clock, sleeps and wait deadlines of the toolkit.
//
// One time base serves the whole process: every toolkit clock reading, sleep and timed wait goes
// through it. By default it is the real monotonic clock. A program (a test, or the simulated bus
// with its clock scale) may install another one, so that the toolkit's long waits shrink with the
// rest of the process's time.

#include <ctime>

struct tk_timebase {
    // Toolkit milliseconds now; monotonic, any origin.
    double (*ticks_ms)(void* user);
    // Real milliseconds that a wait of `ms` toolkit milliseconds lasts.
    double (*real_ms)(void* user, double ms);
    void* user;
};

// Installs `base` (which must outlive its use) as the process's time base; null restores real time.
// Meant to be called before threads that wait are started; safe to call from any thread.
void tk_timebase_install(const tk_timebase* base);

// Installs a time base on which toolkit time runs `speed` times as fast as real time (speed > 0;
// 1 restores real time). Toolkit time stays continuous across changes of the speed.
void tk_timebase_set_scale(double speed);

// Toolkit milliseconds from the installed time base, for relative timing only.
double tk_ticks_ms();

// Sleeps `ms` toolkit milliseconds.
void tk_sleep_ms(unsigned long ms);

// Real milliseconds that a wait of `ms` toolkit milliseconds lasts under the installed time base.
double tk_real_ms(double ms);

// Absolute CLOCK_MONOTONIC deadline `ms` toolkit milliseconds from now, for timed condition waits
// (every toolkit condition variable is created on the monotonic clock).
timespec tk_deadline_ms(unsigned long ms);

// The end of a timed wait in toolkit time, with the real moment to look at the clock next. A time base that
// cannot say when its time will have passed (a test clock that moves only when told) answers a short real
// span; a wait that runs out on `real` asks tk_wait_passed whether its toolkit time has come.
struct tk_wait_deadline {
    double ticks_ms;
    timespec real;
};
tk_wait_deadline tk_wait_deadline_ms(unsigned long ms);
// Whether toolkit time has reached the end; if not, `real` moves to the next moment to look.
bool tk_wait_passed(tk_wait_deadline* d);
