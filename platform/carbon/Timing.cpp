#include "platform/carbon/Timing.h"

#include "platform/simbus/simbus_time.h"

#include <ctime>

namespace {
constexpr int64_t kMacEpochOffset = 2082844800;  // seconds from 1904-01-01 to 1970-01-01
}

extern "C" {

UInt32 TickCount(void) {
    // Wraps as the toolbox's 32-bit count does.
    return static_cast<UInt32>(simbus_time_now_us() * 60u / 1000000u);
}

void Delay(unsigned long numTicks, unsigned long* finalTicks) {
    // Whole microseconds, rounded up, so that the tick count has moved by numTicks afterwards.
    const uint64_t us = (static_cast<uint64_t>(numTicks) * 1000000u + 59u) / 60u;
    simbus_time_sleep_us(us);
    if (finalTicks)
        *finalTicks = TickCount();
}

void GetDateTime(unsigned long* secs) {
    if (!secs)
        return;
    const int64_t unixUs = simbus_time_calendar_us();
    const time_t unixSecs = static_cast<time_t>(unixUs / 1000000);
    struct tm local{};
    long offset = 0;
    if (localtime_r(&unixSecs, &local))
        offset = local.tm_gmtoff;
    const int64_t mac = static_cast<int64_t>(unixSecs) + offset + kMacEpochOffset;
    *secs = mac < 0 ? 0ul : static_cast<unsigned long>(static_cast<uint32_t>(mac));
}

} // extern "C"
