/*
 * Converts a 48-bit count of seconds since 1904 plus a 16-bit fraction to a floating-point time
 * and back, by shifting the epoch with one constant.
 */
#include "platform/carbon/UTCUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kSeconds1904To2001 = 3061152000.0; // 97 years, 24 of them leap years

} // namespace

extern "C" {

OSStatus UCConvertUTCDateTimeToCFAbsoluteTime(const UTCDateTime* in, CFAbsoluteTime* out) {
    if (!in || !out)
        return paramErr;
    const uint64_t seconds = (uint64_t(in->highSeconds) << 32) | in->lowSeconds;
    *out = double(seconds) - kSeconds1904To2001 + double(in->fraction) / 65536.0;
    return noErr;
}

OSStatus UCConvertCFAbsoluteTimeToUTCDateTime(CFAbsoluteTime in, UTCDateTime* out) {
    if (!out)
        return paramErr;
    const double since1904 = in + kSeconds1904To2001;
    // The negated comparison also rejects NaN, for which >= is false. On failure out is left
    // untouched.
    if (!(since1904 >= 0.0) || since1904 >= 281474976710656.0) // 2^48
        return paramErr;
    const double whole = std::floor(since1904);
    const uint64_t seconds = uint64_t(whole);
    out->highSeconds = UInt16(seconds >> 32);
    out->lowSeconds = UInt32(seconds & 0xFFFFFFFFu);
    // Half a second is stored as 32768 of 65536 parts.
    out->fraction = UInt16(std::min(65535.0, std::floor((since1904 - whole) * 65536.0)));
    return noErr;
}

} // extern "C"
