#pragma once

// 16.16 fixed point.

#include "platform/carbon/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef SInt32 Fixed;
enum { fixed1 = 0x00010000 };

// Rounds to the nearest whole number (halves away from zero).
static inline SInt32 Fix2Long(Fixed x) {
    return x >= 0 ? (SInt32)((x + 0x8000) >> 16) : -(SInt32)((-(SInt64)x + 0x8000) >> 16);
}
// Saturates outside the 16.16 range.
static inline Fixed Long2Fix(SInt32 x) {
    return x > 0x7FFF ? (Fixed)0x7FFFFFFF : x < -0x8000 ? (Fixed)0x80000000 : (Fixed)((UInt32)x << 16);
}
static inline double Fix2X(Fixed x) {
    return x / 65536.0;
}

#ifdef __cplusplus
}
#endif
