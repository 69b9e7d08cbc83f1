/*
 * Checks the 60-a-second tick count, the blocking delay and the local calendar seconds against a
 * simulated clock that the test advances by hand. Each test holds a ManualClock for its whole
 * body, so manual mode ends with the test's scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/carbon/Timing.h"
#include "platform/simbus/simbus_time.h"

namespace {

struct ManualClock {
    ManualClock() { simbus_time_set_manual(1); }
    ~ManualClock() { simbus_time_set_manual(0); }
};

TEST(Timing, TicksAndDelaysFollowTheManualClock) {
    ManualClock manual;
    const UInt32 t0 = TickCount();
    simbus_time_advance_us(1'000'000);
    EXPECT_EQ(TickCount() - t0, 60u);

    std::atomic<bool> done{false};
    unsigned long final = 0;
    std::thread t([&] {
        Delay(120, &final);  // two simulated seconds
        done = true;
    });
    // Advancing before the thread sleeps would start its delay from the later time, and the last
    // half second would not wake it.
    while (simbus_time_manual_sleepers() == 0)
        std::this_thread::yield();
    // 1.5 seconds are 90 of the 120 ticks, so the delay must still block.
    simbus_time_advance_us(1'500'000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    simbus_time_advance_us(500'000);
    t.join();
    EXPECT_GE(final, static_cast<unsigned long>(t0) + 60 + 120);
}

TEST(Timing, DateIsTheCalendarInLocalTime) {
    ManualClock manual;
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    // Calendar less elapsed time is the calendar's start, the form in which it is pinned again at
    // the end.
    const int64_t realStart = simbus_time_calendar_us() - int64_t(simbus_time_now_us());

    // 2024-01-01 00:00:00 UTC, seconds since 1904: 3786912000.
    simbus_time_pin_calendar_start_us(1'704'067'200'000'000 - int64_t(simbus_time_now_us()));
    setenv("TZ", "UTC0", 1);
    tzset();
    unsigned long secs = 0;
    GetDateTime(&secs);
    EXPECT_EQ(secs, 3786912000ul);
    setenv("TZ", "CET-1", 1);  // one hour east of Greenwich, no summer time
    tzset();
    simbus_time_advance_us(10'000'000);
    GetDateTime(&secs);
    EXPECT_EQ(secs, 3786912000ul + 3600 + 10);

    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    simbus_time_pin_calendar_start_us(realStart);
}

} // namespace
