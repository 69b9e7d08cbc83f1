/*
 * Converts between calendar fields and a 16-bit fixed-point count of seconds. Both directions go
 * through a day number counted from 1970-01-01: daysFromCivil makes it, civilFromDays undoes it.
 * Divisions that may meet negative values round down, so dates before 1970 work too.
 */
#include "Toolkit_Orvanta/Common/TKTime.h"

#include <ctime>

namespace {

constexpr int64_t kFractionOne = 65536;

// C++ division truncates towards zero; this takes one off when a remainder is left and the signs
// differ, so -1 / 86400 gives -1, not 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date; month may lie outside 1..12.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Folds a month outside 1..12 into the year: month 13 of 2023 becomes January 2024, month 0
    // becomes December 2022.
    const int64_t carry = floorDiv(m - 1, 12);
    y += carry;
    m -= carry * 12;
    // Years are counted from March, which puts the leap day last. For 1970-01-01 this gives y
    // 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2);
}

bool localNow(tm& out) {
    const time_t now = time(nullptr);
    return localtime_r(&now, &out) != nullptr;
}

}  // namespace

TKAbsoluteTime TKGetCurrentAbsoluteTime() {
    tm local{};
    if (!localNow(local)) {
        return 0;
    }
    const int64_t days = daysFromCivil(int64_t(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday);
    const int64_t seconds = days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return seconds * kFractionOne;
}

TKAbsoluteTime TKGetAbsoluteTime(const TKDateTime* dt) {
    if (!dt) {
        return 0;
    }
    const int64_t days = daysFromCivil(dt->year, dt->month, dt->day);
    const int64_t seconds = days * 86400 + int64_t(dt->hour) * 3600 + int64_t(dt->minute) * 60 + dt->second;
    // The record's fraction is not read: 98304 (1.5 s) splits into second 1 and fraction 32768,
    // but comes back as 65536.
    return seconds * kFractionOne;
}

void TKGetDateTime(TKAbsoluteTime absolute, TKDateTime* dt) {
    if (!dt) {
        return;
    }
    // Arithmetic on the halves, so the full int64 range is safe: floor(absolute / 65536).
    const int64_t seconds = floorDiv(absolute, kFractionOne);
    // Rounding down keeps this in 0..65535. For absolute -1, seconds is -1 and the fraction 65535,
    // giving 1969-12-31 23:59:59.
    const int64_t fraction = absolute - seconds * kFractionOne;
    const int64_t days = floorDiv(seconds, 86400);
    const int64_t secOfDay = seconds - days * 86400;
    int64_t y = 0, m = 0, d = 0;
    civilFromDays(days, y, m, d);
    dt->year = int16_t(y);
    dt->month = int16_t(m);
    dt->day = int16_t(d);
    dt->hour = int16_t(secOfDay / 3600);
    dt->minute = int16_t(secOfDay / 60 % 60);
    dt->second = int16_t(secOfDay % 60);
    dt->fraction = fraction;
    // 1970-01-01 was a Thursday (4).
    dt->weekday = int16_t((floorDiv(days + 3, 7) * -7 + days + 3) + 1);
}

double TKGetAbsoluteTimeSeconds(TKAbsoluteTime absolute) { return double(absolute) / double(kFractionOne); }

int TKGetTime(TKDateTime* dt) {
    tm local{};
    if (!dt || !localNow(local)) {
        return 0;
    }
    dt->year = int16_t(local.tm_year + 1900);
    dt->month = int16_t(local.tm_mon + 1);
    dt->day = int16_t(local.tm_mday);
    dt->hour = int16_t(local.tm_hour);
    dt->minute = int16_t(local.tm_min);
    dt->second = int16_t(local.tm_sec);
    dt->fraction = 0;
    return dt->year;
}
