#pragma once

// Gestalt stand-in: answers by selector from a table that tests set; 'sysv' answers 0x1049 until told
// otherwise. Any thread.

#include "platform/carbon/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { gestaltSystemVersion = 0x73797376 /* 'sysv' */ };
enum { gestaltUndefSelectorErr = -5551 };

// An unknown selector: gestaltUndefSelectorErr and the response untouched; a NULL response: paramErr.
CARBON_EXPORT OSErr Gestalt(OSType selector, SInt32* response);

// Tests: the selector answers status (noErr: with response); CarbonStandInResetGestalt restores the defaults.
CARBON_EXPORT void CarbonStandInSetGestalt(OSType selector, SInt32 response, OSErr status);
CARBON_EXPORT void CarbonStandInResetGestalt(void);

#ifdef __cplusplus
}
#endif
