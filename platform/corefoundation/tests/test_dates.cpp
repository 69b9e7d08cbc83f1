/*
 * Checks date formatting and the conversion between absolute time and calendar fields against
 * fixed texts and numbers, in a zone set by the test itself. The fixture saves TZ and the live
 * object count before the body runs. The body calls pin before it asks for a locale, zone or
 * formatter, and teardown restores TZ and compares the count, so a forgotten CFRelease fails the
 * test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/corefoundation/CoreFoundation.h"

#include "CFTestSupport.h"

using cftest::utf8;

namespace {

// Pins TZ for one test and puts the old value back.
class PinnedZone : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("TZ"))
            old_ = old, had_ = true;
        before_ = CFStandInLiveObjectCount();
    }
    void TearDown() override {
        // had_ tells an unset TZ from one set to an empty text, so the environment goes back
        // exactly as it was.
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        EXPECT_EQ(CFStandInLiveObjectCount(), before_);
    }
    static void pin(const char* tz) {
        // POSIX zone texts count hours west of Greenwich: CET-1 is one hour east, EST5 five hours
        // west. tzset makes the C library read the new value.
        setenv("TZ", tz, 1);
        tzset();
    }
    std::string old_;
    bool had_ = false;
    long before_ = 0;
};

// 2026-12-17 18:40:05 UTC as seconds since 2001-01-01.
const CFAbsoluteTime kAt = 819225605.0;

TEST_F(PinnedZone, DateTextsInEveryStyle) {
    pin("CET-1CEST,M3.5.0,M10.5.0/3");
    // 18:40:05 UTC is 19:40:05 in this zone, hence 7:40:05 PM. NoStyle drops its half together
    // with the separator.
    const struct {
        CFDateFormatterStyle date, time;
        const char* text;
    } cases[] = {{kCFDateFormatterMediumStyle, kCFDateFormatterNoStyle, "Dec 17, 2026"},
                 {kCFDateFormatterShortStyle, kCFDateFormatterMediumStyle, "12/17/26, 7:40:05 PM"},
                 {kCFDateFormatterLongStyle, kCFDateFormatterShortStyle, "December 17, 2026, 7:40 PM"},
                 {kCFDateFormatterFullStyle, kCFDateFormatterLongStyle, "Thursday, December 17, 2026, 7:40:05 PM CET"},
                 {kCFDateFormatterNoStyle, kCFDateFormatterShortStyle, "7:40 PM"}};
    CFLocaleRef loc = CFLocaleCopyCurrent();
    for (const auto& c : cases) {
        CFDateFormatterRef f = CFDateFormatterCreate(nullptr, loc, c.date, c.time);
        CFStringRef s = CFDateFormatterCreateStringWithAbsoluteTime(nullptr, f, kAt);
        EXPECT_EQ(utf8(s), c.text);
        CFRelease(s);
        CFRelease(f);
    }
    CFRelease(loc);
}

TEST_F(PinnedZone, GregorianFieldsInTheSystemZoneAndBack) {
    pin("EST5EDT,M3.2.0,M11.1.0");
    CFTimeZoneRef tz = CFTimeZoneCopySystem();
    // A quarter second is exact in binary, so the fields and the way back compare without a
    // tolerance.
    CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(kAt + 0.25, tz);
    EXPECT_EQ(g.year, 2026);
    EXPECT_EQ(g.month, 12);
    EXPECT_EQ(g.day, 17);
    EXPECT_EQ(g.hour, 13);
    EXPECT_EQ(g.minute, 40);
    EXPECT_EQ(g.second, 5.25);
    EXPECT_EQ(CFTimeZoneGetSecondsFromGMT(tz, kAt), -5 * 3600.0);
    EXPECT_EQ(CFGregorianDateGetAbsoluteTime(g, tz), kAt + 0.25);
    // Summer time: the offset of that date, not of today.
    const CFGregorianDate july{2026, 7, 1, 12, 0, 0};
    const CFAbsoluteTime at = CFGregorianDateGetAbsoluteTime(july, tz);
    // Noon at the summer offset of -4 hours is 16:00 UTC; the winter offset would give 17. A null
    // zone means UTC.
    EXPECT_EQ(CFAbsoluteTimeGetGregorianDate(at, nullptr).hour, 16);
    const CFGregorianDate start{2001, 1, 1, 0, 0, 0};
    EXPECT_EQ(CFGregorianDateGetAbsoluteTime(start, nullptr), 0.0);
    CFRelease(tz);
}

} // namespace
