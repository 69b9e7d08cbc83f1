#pragma once

// Number texts of the classic toolbox over Pascal strings (a length byte, then at most 255 bytes).

#include "platform/carbon/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// An optional sign, then decimal digits up to the first other byte, in 32-bit two's complement (a
// longer number wraps, as on the original machine); no digits give 0. NULL arguments do nothing.
CARBON_EXPORT void StringToNum(ConstStr255Param theString, long* theNum);
// The decimal text of the number's low 32 bits (signed).
CARBON_EXPORT void NumToString(long theNum, Str255 theString);

#ifdef __cplusplus
}
#endif
