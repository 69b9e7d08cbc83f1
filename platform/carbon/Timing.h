#pragma once

// Tick count, delays and the date on the process's one clock (simbus): a test's clock scale or
// manual advances move them with every other timer of the process.

#include "platform/carbon/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sixtieths of a second of simulated time since the clock started.
CARBON_EXPORT UInt32 TickCount(void);
// Sleeps numTicks sixtieths of a second of simulated time; finalTicks gets TickCount() after.
CARBON_EXPORT void Delay(unsigned long numTicks, unsigned long* finalTicks);
// Local time in seconds since 1904-01-01 (the calendar: clock start plus simulated time).
CARBON_EXPORT void GetDateTime(unsigned long* secs);

#ifdef __cplusplus
}
#endif
