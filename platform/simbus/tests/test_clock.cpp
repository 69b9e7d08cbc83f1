#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/simbus/SimClock.h"
#include "platform/simbus/simbus_time.h"

namespace {

using simbus::SimClock;

struct ManualClock {
    ManualClock() { SimClock::process().setManual(true); }
    ~ManualClock() { SimClock::process().setManual(false); }
};

TEST(SimClockManual, TimeMovesOnlyWhenAdvancedAndSleepersWakeAtTheirDeadline) {
    auto& clock = SimClock::process();
    ManualClock manual;
    const uint64_t t0 = clock.nowUs();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(clock.nowUs(), t0);

    std::atomic<uint64_t> wokeAt{0};
    std::thread sleeper([&] {
        clock.sleepUs(10'000'000);  // ten simulated seconds
        wokeAt = clock.nowUs();
    });
    while (clock.manualSleepers() == 0)
        std::this_thread::yield();
    clock.advanceUs(9'999'999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(wokeAt.load(), 0u);  // one microsecond short
    clock.advanceUs(1);
    sleeper.join();
    EXPECT_EQ(wokeAt.load(), t0 + 10'000'000);

    // A timed wait sliced by the clock re-checks often enough to see the advance.
    EXPECT_LE(clock.toReal(3'600'000'000ull), std::chrono::milliseconds(1));
    EXPECT_EQ(simbus_time_is_manual(), 1);
}

TEST(SimClockManual, LeavingManualModeKeepsTimeContinuousAndEndsSleeps) {
    auto& clock = SimClock::process();
    uint64_t frozen = 0;
    std::thread sleeper;
    {
        ManualClock manual;
        frozen = clock.nowUs();
        sleeper = std::thread([&] { clock.sleepUs(1000); });  // 1 ms simulated, finishes in real time
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sleeper.join();
    EXPECT_GE(clock.nowUs(), frozen);
    clock.advanceUs(1'000'000'000);  // ignored when not manual
    EXPECT_LT(clock.nowUs(), frozen + 1'000'000'000);
}

TEST(SimClockIdle, TimeMovesWhileEveryThreadWaitsAndHoldsWhileOneRuns) {
    auto& clock = SimClock::process();
    clock.setIdleScale(1000.0);
    EXPECT_TRUE(clock.manual());
    const uint64_t t0 = clock.nowUs();
    clock.sleepUs(10'000'000);  // nothing else runs: the clock moves on by itself
    EXPECT_GE(clock.nowUs(), t0 + 10'000'000);

    // While a thread spins, at most the one tick of the clock's thread already under way is added (its
    // real span is capped at 1 ms, 1 s here); free running would add 50 s.
    std::atomic<uint64_t> during{0};
    std::thread spinner([&] {
        const uint64_t start = clock.nowUs();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (std::chrono::steady_clock::now() < until) {
        }
        during = clock.nowUs() - start;
    });
    spinner.join();
    EXPECT_LE(during.load(), 1'000'000u);

    clock.setIdleScale(0);
    EXPECT_FALSE(clock.manual());
}

TEST(SimClockCalendar, IsTheStartPlusSimulatedTime) {
    auto& clock = SimClock::process();
    const int64_t realNow = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count();
    // Unpinned, the calendar is today's (the clock runs at real speed in this test program).
    EXPECT_LT(std::llabs(clock.calendarUs() - realNow), 60'000'000);

    ManualClock manual;
    const uint64_t now = clock.nowUs();
    clock.pinCalendarStartUs(1'704'067'200'000'000 - int64_t(now));  // 2024-01-01 00:00 UTC now
    EXPECT_EQ(simbus_time_calendar_us(), 1'704'067'200'000'000);
    clock.advanceUs(90'000'000);
    EXPECT_EQ(clock.calendarUs(), 1'704'067'290'000'000);
    clock.pinCalendarStartUs(realNow - int64_t(clock.nowUs()));
}

} // namespace
