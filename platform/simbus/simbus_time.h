#pragma once

// The process's one time base, readable from C. Simulated time runs `scale` times faster than
// real time: a stand-in's Sleep(1000) with scale 100 returns after 10 ms of real time, and
// GetTickCount-like readings advance 100 ms per real millisecond. Safe from any thread.

#include "platform/simbus/Export.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Monotonic simulated time since the process's clock was first used.
SIMBUS_API uint64_t simbus_time_now_us(void);
SIMBUS_API uint64_t simbus_time_now_ms(void);
// Sleeps for the given simulated duration.
SIMBUS_API void simbus_time_sleep_us(uint64_t us);
SIMBUS_API void simbus_time_sleep_ms(uint32_t ms);
// Real nanoseconds that a simulated duration of `us` microseconds takes (for timed waits).
SIMBUS_API uint64_t simbus_time_real_ns(uint64_t us);
// The current scale factor (1.0 = real time).
SIMBUS_API double simbus_time_scale(void);
// Sets the scale (tests only); a factor that is not a positive finite number is ignored.
SIMBUS_API void simbus_time_set_scale(double scale);
// Manual mode (tests): time moves only through simbus_time_advance_us; sleepers wake when it passes
// their deadline, and simbus_time_real_ns answers at most a millisecond (a point to re-check the clock).
SIMBUS_API void simbus_time_set_manual(int manual);
SIMBUS_API int simbus_time_is_manual(void);
SIMBUS_API void simbus_time_advance_us(uint64_t us);
// Threads asleep on manual time.
SIMBUS_API unsigned simbus_time_manual_sleepers(void);
// Idle mode (tests): manual time moved on by `scale` times the real time during which every other thread of the
// process waits, and held still while any runs (a device's answer on its way always beats its time-out);
// 0 ends it.
SIMBUS_API void simbus_time_set_idle_scale(double scale);
// Calendar time in microseconds since 1970-01-01 UTC: the real calendar time when the clock
// started plus the simulated time since. Tests may pin that start.
SIMBUS_API int64_t simbus_time_calendar_us(void);
SIMBUS_API void simbus_time_pin_calendar_start_us(int64_t unix_us);

#ifdef __cplusplus
}
#endif
