#pragma once
// Calendar and absolute time of the toolkit.
//
// Toolkit absolute time: seconds since 1970-01-01 00:00 in fixed point with 16 fraction bits
// (seconds x 65536). The seconds are local wall-clock time read as if it were universal time, so the
// local zone offset is part of the value; every value made here has fraction bits 0.

#include <cstdint>

typedef int64_t TKAbsoluteTime;

struct TKDateTime {
    int16_t year;    // four digits
    int16_t month;   // 1 to 12
    int16_t day;     // 1 to 31
    int16_t hour;
    int16_t minute;
    int16_t second;
    int64_t fraction;  // 1/65536 second
    int16_t weekday;   // 1 = Monday ... 7 = Sunday
};

// The current local date and time as toolkit absolute time.
TKAbsoluteTime TKGetCurrentAbsoluteTime();

// The record's year to second, read as universal time, as toolkit absolute time; 0 for null.
TKAbsoluteTime TKGetAbsoluteTime(const TKDateTime* dateTime);

// Fills year to second (whole seconds of `absolute`, read as universal time), the fraction (its low
// 16 bits) and the weekday. Does nothing for null.
void TKGetDateTime(TKAbsoluteTime absolute, TKDateTime* dateTime);

// absolute / 65536.
double TKGetAbsoluteTimeSeconds(TKAbsoluteTime absolute);

// Fills year to second from the local time, fraction 0, weekday untouched; returns the year
// (0 for null).
int TKGetTime(TKDateTime* dateTime);
