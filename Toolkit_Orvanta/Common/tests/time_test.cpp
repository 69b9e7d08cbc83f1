/*
 * Checks time conversion and the replaceable clock behind the toolkit's waits. Absolute times are
 * fixed-point numbers with 65536 units per second, and the calendar tests convert them both ways
 * and compare each field. The clock tests change process-wide state, namely the TZ variable, the
 * time scale and the installed time base, and put it back before they end so that later tests see
 * normal time.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "Toolkit_Orvanta/Common/TKSemaphore.h"
#include "Toolkit_Orvanta/Common/TKTime.h"
#include "Toolkit_Orvanta/Common/tk_time.h"

namespace {

// Pins the local time zone for one test and restores the previous one.
class FixedZone {
public:
    explicit FixedZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) {
            had_ = true;
            // Copied into a string because the setenv below may invalidate the pointer that getenv
            // returned.
            old_ = old;
        }
        setenv("TZ", tz, 1);
        // Makes the C library read TZ again; the destructor does the same after restoring it.
        tzset();
    }
    ~FixedZone() {
        // had_ tells a variable that was unset from one that was set to an empty string, so each
        // is restored as it was.
        if (had_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

TEST(TKTime, AbsoluteTimeSecondsIsFixedPoint) {
    // 65536 / 65536 is 1.0 and -32768 / 65536 is -0.5.
    EXPECT_EQ(TKGetAbsoluteTimeSeconds(65536), 1.0);
    EXPECT_EQ(TKGetAbsoluteTimeSeconds(-32768), -0.5);
}

// One calendar moment with its expected values; weekday counts from Sunday as 0, so Thursday
// 1970-01-01 has 4.
struct Day {
    int16_t year, month, day, hour, minute, second;
    int16_t weekday;
    int64_t seconds;  // since 1970-01-01 00:00
};

TEST(TKTime, DateTimeRoundTrips) {
    // The rows cover the epoch, the second before it, a leap day, the first second beyond a signed
    // 32-bit count, and March 2100, which follows a 28-day February.
    const Day days[] = {
        {1970, 1, 1, 0, 0, 0, 4, 0},
        {1969, 12, 31, 23, 59, 59, 3, -1},
        {2000, 2, 29, 12, 0, 0, 2, 951825600},
        {2001, 1, 1, 0, 0, 0, 1, 978307200},
        {2026, 12, 14, 8, 30, 15, 1, 1797237015},
        {2038, 1, 19, 3, 14, 8, 2, 2147483648LL},
        {2100, 3, 1, 0, 0, 0, 1, 4107542400LL},
    };
    for (const Day& d : days) {
        SCOPED_TRACE(std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day));
        TKDateTime in{d.year, d.month, d.day, d.hour, d.minute, d.second, 0, 0};
        const TKAbsoluteTime abs = TKGetAbsoluteTime(&in);
        EXPECT_EQ(abs, d.seconds * 65536);
        TKDateTime out{};
        // 0x4000 is 16384 of 65536 units, a quarter second, and must come back as the fraction
        // alone. For the row at -1 the sum is -65536 + 16384 = -49152, which has to round down to
        // second -1 and not towards 0.
        TKGetDateTime(abs + 0x4000, &out);
        EXPECT_EQ(out.year, d.year);
        EXPECT_EQ(out.month, d.month);
        EXPECT_EQ(out.day, d.day);
        EXPECT_EQ(out.hour, d.hour);
        EXPECT_EQ(out.minute, d.minute);
        EXPECT_EQ(out.second, d.second);
        EXPECT_EQ(out.fraction, 0x4000);
        EXPECT_EQ(out.weekday, d.weekday);
    }
}

TEST(TKTime, CurrentTimeIsLocalTimeReadAsUniversal) {
    // POSIX counts offsets west of Greenwich as positive, hence the minus sign for an eastern
    // zone.
    FixedZone zone("XST-3");  // three hours east of UTC, no daylight saving
    for (int attempt = 0; attempt < 3; ++attempt) {
        const time_t before = time(nullptr);
        const TKAbsoluteTime abs = TKGetCurrentAbsoluteTime();
        TKDateTime local{};
        const int year = TKGetTime(&local);
        const time_t after = time(nullptr);
        // Equal readings before and after prove that both toolkit calls fell into the same second,
        // so their fields can be compared exactly.
        if (before != after) {
            continue;  // a second boundary passed between the readings
        }
        EXPECT_EQ(abs % 65536, 0);
        // The local clock reading is taken as if it were UTC, so it lies 10800 seconds ahead of
        // time().
        EXPECT_EQ(abs / 65536 - before, 3 * 3600);
        TKDateTime fromAbs{};
        TKGetDateTime(abs, &fromAbs);
        EXPECT_EQ(year, local.year);
        EXPECT_EQ(fromAbs.year, local.year);
        EXPECT_EQ(fromAbs.month, local.month);
        EXPECT_EQ(fromAbs.day, local.day);
        EXPECT_EQ(fromAbs.hour, local.hour);
        EXPECT_EQ(fromAbs.minute, local.minute);
        EXPECT_EQ(fromAbs.second, local.second);
        EXPECT_EQ(local.fraction, 0);
        return;
    }
    FAIL() << "clock kept crossing second boundaries";
}

// Restores real time at the end of a test that scales it.
struct ScaledTime {
    explicit ScaledTime(double speed) { tk_timebase_set_scale(speed); }
    ~ScaledTime() { tk_timebase_set_scale(1.0); }
};

TEST(TKTime, WaitsAndTicksShareOneScaledTimeBase) {
    ScaledTime fast(200.0);
    const double start = tk_ticks_ms();
    TKSemaphore never(0);
    EXPECT_EQ(never.Wait(2000), ETIMEDOUT);  // about 10 ms of real time
    const double afterWait = tk_ticks_ms();
    EXPECT_GE(afterWait - start, 2000.0);
    tk_sleep_ms(1000);
    EXPECT_GE(tk_ticks_ms() - afterWait, 1000.0);
}

TEST(TKTime, InstalledTimeBaseIsUsed) {
    // A base that cannot say when its time will have passed: each look at the clock finds it a second on.
    struct Fake {
        static double ticks(void* user) { return *static_cast<double*>(user) += 1000.0; }
        static double real(void*, double) { return 0.0; }
    };
    double now = 41000.0;
    const tk_timebase base{Fake::ticks, Fake::real, &now};
    tk_timebase_install(&base);
    // The first look adds 1000 to the starting 41000.
    EXPECT_EQ(tk_ticks_ms(), 42000.0);
    TKSemaphore never(0);
    // The wait ends when toolkit time has passed, not when its real span (none) has.
    EXPECT_EQ(never.Wait(100000), ETIMEDOUT);
    // The wait began at 42000 or later and lasts 100000 ms of toolkit time, so the fake clock must
    // have reached 142000.
    EXPECT_GE(now, 142000.0);
    const double beforeSleep = now;
    tk_sleep_ms(5000);
    EXPECT_GE(now, beforeSleep + 5000.0);
    // A null base brings the built-in clock back. It must happen before the test returns, because
    // the fake's user pointer refers to the local variable now.
    tk_timebase_install(nullptr);
    const double left = now;
    tk_ticks_ms();
    // A call that still reached the fake would have added 1000.
    EXPECT_EQ(now, left);
}

}  // namespace
