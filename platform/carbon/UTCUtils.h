#pragma once

// Conversions between the File Manager's UTCDateTime (seconds since 1904-01-01 UTC in 48 bits and a
// 16-bit fraction) and CoreFoundation's absolute time (seconds since 2001-01-01 UTC). The header
// compiles as C.

#include "platform/carbon/Files.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kUTCDefaultOptions = 0 };

// paramErr for NULL arguments.
CARBON_EXPORT OSStatus UCConvertUTCDateTimeToCFAbsoluteTime(const UTCDateTime* iUTCDate, CFAbsoluteTime* oCFTime);
// paramErr for NULL arguments or a time outside the 48-bit range (or not a number).
CARBON_EXPORT OSStatus UCConvertCFAbsoluteTimeToUTCDateTime(CFAbsoluteTime iCFTime, UTCDateTime* oUTCDate);

#ifdef __cplusplus
}
#endif
