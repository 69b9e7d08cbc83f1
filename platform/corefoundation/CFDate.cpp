/*
 * Represents moments as seconds counted from 2001-01-01 GMT and converts them to and from calendar
 * fields and text. The ISO text and the way back from calendar fields use plain day arithmetic,
 * while splitting a time into fields goes through brokenDown and the C library. Zone objects carry
 * no data: a valid one selects the process's own zone, and anything else means GMT. A formatter
 * holds just its two styles and writes in the local zone.
 */
#include "platform/corefoundation/CFInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// Seconds from 1970-01-01 to 2001-01-01.
constexpr double kUnixToAbsolute = 978307200.0;

struct DateObject : cf::Object {
    explicit DateObject(double t) : cf::Object(CFDateGetTypeID()), at(t) {}
    bool equals(const cf::Object& o) const override {
        // A NaN time is unequal even to itself here; CFEqual still matches such a date with itself
        // because it compares the pointers first.
        return o.typeId() == typeId() && static_cast<const DateObject&>(o).at == at;
    }
    // Equal times must hash alike, so the fraction is simply cut off: 5.25 and 5.75 share hash 5
    // and equals tells them apart. NaN and infinities have no integer value and hash as 0.
    CFHashCode hash() const override { return CFHashCode(int64_t(std::isfinite(at) ? at : 0)); }
    const double at;
};

} // namespace

namespace cf {

// Counts in years that start in March, so the leap day falls at the end, and in eras of 400 years,
// which all have 146097 days. For 2001-01-01: y becomes 2000, era 5, yoe 0, doy 306, and 5 *
// 146097 + 306 - 719468 = 11323. Times 86400 that is kUnixToAbsolute.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down; year -1
    // belongs to era -1, which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of daysFromCivil, by the same March-based years. Day 11323 gives era 5, doe 306, yoe 0,
// doy 306 and mp 10, hence d 1, m 1 and, with the final carry for January and February, y 2001.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days counted so far in the era before dividing by 365, so the last day of
    // a leap year does not spill into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int64_t(yoe) + era * 400 + (m <= 2);
}

std::string isoDate(double at) {
    // Years 1 to 9999 only, as the text form has four digits.
    double unix = std::floor(at + kUnixToAbsolute);
    // The limits are the first second of year 1 and the last of year 9999. NaN is replaced by 0
    // beforehand, so it prints as 1970-01-01T00:00:00Z.
    unix = std::fmin(std::fmax(std::isnan(unix) ? 0 : unix, -62135596800.0), 253402300799.0);
    const int64_t secs = int64_t(unix);
    int64_t days = secs / 86400, rem = secs % 86400;
    // The remainder of a negative time is negative: -1 gives day 0 and rem -1, corrected to day -1
    // and 86399, or 1969-12-31T23:59:59Z.
    if (rem < 0)
        rem += 86400, --days;
    int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(y), m, d,
                  static_cast<long long>(rem / 3600), static_cast<long long>(rem / 60 % 60),
                  static_cast<long long>(rem % 60));
    return buf;
}

// Accepts just the 20-character form that isoDate writes; at is left untouched on failure.
bool parseIsoDate(const std::string& s, double& at) {
    unsigned y, mo, d, h, mi, se;
    char z = 0;
    int used = 0;
    if (s.size() != 20 || std::sscanf(s.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u%c%n", &y, &mo, &d, &h, &mi, &se, &z, &used) != 7 ||
        used != 20 || z != 'Z')
        return false;
    // sscanf's %2u also takes a sign or leading blanks, such as "+5", so each digit position is
    // checked by itself.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (s[i] < '0' || s[i] > '9')
            return false;
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60)
        return false;
    at = double(daysFromCivil(y, mo, d)) * 86400.0 + h * 3600.0 + mi * 60.0 + se - kUnixToAbsolute;
    return true;
}

} // namespace cf

extern "C" {

// The static registers the type once, on the first call, and that initialization is thread-safe.
// The other type id functions work the same way.
CFTypeID CFDateGetTypeID(void) {
    static const CFTypeID id = cf::registerType("CFDate");
    return id;
}

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) {
    // The reference must hold the address of the cf::Object base, since fromRef casts it straight
    // back to that. The caller owns the first reference.
    return reinterpret_cast<CFDateRef>(static_cast<const cf::Object*>(new DateObject(at)));
}

// Null or an object of another type gives 0, which is also the valid time 2001-01-01 00:00:00.
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date) {
    const cf::Object* o = cf::fromRef(date);
    return o && o->typeId() == CFDateGetTypeID() ? static_cast<const DateObject*>(o)->at : 0;
}

} // extern "C"

// ---- Calendar dates and date texts ----

struct __CFTimeZone : cf::Object {
    __CFTimeZone() : cf::Object(CFTimeZoneGetTypeID()) {}
};
struct __CFLocale : cf::Object {
    __CFLocale() : cf::Object(CFLocaleGetTypeID()) {}
};
struct __CFDateFormatter : cf::Object {
    __CFDateFormatter(CFDateFormatterStyle d, CFDateFormatterStyle t)
        : cf::Object(CFDateFormatterGetTypeID()), dateStyle(d), timeStyle(t) {}
    const CFDateFormatterStyle dateStyle, timeStyle;
};

namespace {

bool isZone(CFTypeRef tz) {
    return tz && CFGetTypeID(tz) == CFTimeZoneGetTypeID();
}

// Broken-down time of an absolute time: local (the system zone) or GMT; false outside what time_t holds.
bool brokenDown(double at, bool local, struct tm& out, double& fraction) {
    const double unix = std::floor(at) + kUnixToAbsolute;
    if (!std::isfinite(unix) || std::fabs(unix) > 6.7e13) // about two million years: every field fits
        return false;
    // Rounding down keeps the fraction from 0 up to 1 before 2001 too: -0.25 splits into second -1
    // and fraction 0.75.
    fraction = at - std::floor(at);
    const time_t t = time_t(unix);
    return local ? localtime_r(&t, &out) != nullptr : gmtime_r(&t, &out) != nullptr;
}

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

} // namespace

extern "C" {

CFTypeID CFTimeZoneGetTypeID(void) {
    static const CFTypeID id = cf::registerType("CFTimeZone");
    return id;
}

CFTimeZoneRef CFTimeZoneCopySystem(void) {
    // localtime_r is not required to read the TZ setting itself, so it is loaded here.
    tzset();
    return new __CFTimeZone;
}

// Seconds east of GMT at that moment, daylight saving included. It is 0 when tz is no zone or the
// time is out of range.
CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef tz, CFAbsoluteTime at) {
    struct tm tm {};
    double frac = 0;
    if (!isZone(tz) || !brokenDown(at, true, tm, frac))
        return 0;
    return double(tm.tm_gmtoff);
}

CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at, CFTimeZoneRef tz) {
    // Returned as it stands, 2001-01-01 00:00:00, when the time cannot be broken down.
    CFGregorianDate g{2001, 1, 1, 0, 0, 0};
    struct tm tm {};
    double frac = 0;
    if (!brokenDown(at, isZone(tz), tm, frac))
        return g;
    g.year = tm.tm_year + 1900;
    g.month = SInt8(tm.tm_mon + 1);
    g.day = SInt8(tm.tm_mday);
    g.hour = SInt8(tm.tm_hour);
    g.minute = SInt8(tm.tm_min);
    g.second = tm.tm_sec + frac;
    return g;
}

// Month and day are clamped, but hours, minutes and seconds simply add up, so hour 25 runs into
// the next day. The day is added to the first of the month, so February 31 of a common year
// becomes March 3.
CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate g, CFTimeZoneRef tz) {
    const double whole = std::floor(g.second);
    const int64_t days = cf::daysFromCivil(g.year, unsigned(std::clamp<int>(g.month, 1, 12)), 1) +
                         (std::clamp<int>(g.day, 1, 31) - 1);
    double unix = double(days) * 86400.0 + g.hour * 3600.0 + g.minute * 60.0 + whole;
    if (isZone(tz)) {
        // The zone's offset at that moment, found from the offset at the GMT reading (twice, for a change of
        // offset in between).
        for (int k = 0; k < 2; ++k) {
            const time_t probe = time_t(unix);
            struct tm tm {};
            // Starts again from the local reading each time, so the offset is not subtracted
            // twice. With 12:00 at two hours east, the first probe is 12:00 GMT and yields 10:00
            // GMT, which the second probe then checks.
            if (localtime_r(&probe, &tm))
                unix = double(days) * 86400.0 + g.hour * 3600.0 + g.minute * 60.0 + whole - double(tm.tm_gmtoff);
        }
    }
    return unix - kUnixToAbsolute + (g.second - whole);
}

CFTypeID CFLocaleGetTypeID(void) {
    static const CFTypeID id = cf::registerType("CFLocale");
    return id;
}

CFLocaleRef CFLocaleCopyCurrent(void) {
    return new __CFLocale;
}

CFTypeID CFDateFormatterGetTypeID(void) {
    static const CFTypeID id = cf::registerType("CFDateFormatter");
    return id;
}

CFDateFormatterRef CFDateFormatterCreate(CFAllocatorRef, CFLocaleRef, CFDateFormatterStyle dateStyle,
                                         CFDateFormatterStyle timeStyle) {
    // Out-of-range styles go to the nearest end, so 9 acts as 4. The locale is not used: names and
    // field order are the same for every locale.
    return new __CFDateFormatter(std::clamp<CFDateFormatterStyle>(dateStyle, 0, 4),
                                 std::clamp<CFDateFormatterStyle>(timeStyle, 0, 4));
}

CFStringRef CFDateFormatterCreateStringWithAbsoluteTime(CFAllocatorRef, CFDateFormatterRef formatter,
                                                        CFAbsoluteTime at) {
    const cf::Object* o = cf::fromRef(formatter);
    if (!o || o->typeId() != CFDateFormatterGetTypeID())
        return nullptr;
    const auto* f = static_cast<const __CFDateFormatter*>(o);
    struct tm tm {};
    double frac = 0;
    if (!brokenDown(at, true, tm, frac))
        return nullptr;
    char date[96] = "", time[64] = "";
    const long long year = tm.tm_year + 1900LL;
    switch (f->dateStyle) {
    case kCFDateFormatterShortStyle:
        // The second remainder keeps the two digits positive for years before 0: -5 becomes 95.
        std::snprintf(date, sizeof date, "%d/%d/%02lld", tm.tm_mon + 1, tm.tm_mday, ((year % 100) + 100) % 100);
        break;
    case kCFDateFormatterMediumStyle:
        std::snprintf(date, sizeof date, "%.3s %d, %lld", kMonths[tm.tm_mon], tm.tm_mday, year);
        break;
    case kCFDateFormatterLongStyle:
        std::snprintf(date, sizeof date, "%s %d, %lld", kMonths[tm.tm_mon], tm.tm_mday, year);
        break;
    case kCFDateFormatterFullStyle:
        std::snprintf(date, sizeof date, "%s, %s %d, %lld", kDays[tm.tm_wday], kMonths[tm.tm_mon], tm.tm_mday, year);
        break;
    default:
        break;
    }
    // Hours 0 and 12 both show as 12, told apart by AM and PM; 13 shows as 1.
    const int h12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    const char* ampm = tm.tm_hour < 12 ? "AM" : "PM";
    switch (f->timeStyle) {
    case kCFDateFormatterShortStyle:
        std::snprintf(time, sizeof time, "%d:%02d %s", h12, tm.tm_min, ampm);
        break;
    case kCFDateFormatterMediumStyle:
        std::snprintf(time, sizeof time, "%d:%02d:%02d %s", h12, tm.tm_min, tm.tm_sec, ampm);
        break;
    case kCFDateFormatterLongStyle:
    case kCFDateFormatterFullStyle:
        std::snprintf(time, sizeof time, "%d:%02d:%02d %s %s", h12, tm.tm_min, tm.tm_sec, ampm,
                      tm.tm_zone ? tm.tm_zone : "GMT");
        break;
    default:
        break;
    }
    std::string text = date;
    // A style without a case above leaves its part empty, and the separator appears only between
    // two non-empty parts.
    if (*date && *time)
        text += ", ";
    text += time;
    return cf::makeStringUtf8(text);
}

CFStringRef CFDateFormatterCreateStringWithDate(CFAllocatorRef alloc, CFDateFormatterRef formatter, CFDateRef date) {
    // Without this check a null or foreign object would read as time 0 and print as a date in
    // 2001. Null has type id 0, which no registered type gets.
    if (CFGetTypeID(date) != CFDateGetTypeID())
        return nullptr;
    return CFDateFormatterCreateStringWithAbsoluteTime(alloc, formatter, CFDateGetAbsoluteTime(date));
}

} // extern "C"
