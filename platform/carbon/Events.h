#pragma once

// The keyboard state of the classic Event Manager: a 128-bit map, key code k being bit (k mod 8), counted
// from the least significant bit, of byte k / 8. Headless, the map is what the front end or a test set.
// Any thread.

#include "platform/carbon/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt8 KeyMapByteArray[16];
typedef UInt32 KeyMap[4]; // read as 16 bytes

enum { kCarbonStandInKeyCodeCount = 128 };

CARBON_EXPORT void GetKeys(KeyMap theKeys);
// Inside a mouse-down's tracking: takes the pointer's next point (the front end's or a test's script),
// moves the global mouse (GetGlobalMouse) there and answers whether the button is still down; false once
// it has been released, and outside any tracking. Main thread.
CARBON_EXPORT Boolean StillDown(void);

// Key codes outside 0..127 are ignored.
CARBON_EXPORT void CarbonStandInSetKeyDown(UInt16 keyCode, Boolean down);
CARBON_EXPORT void CarbonStandInSetKeyMap(const KeyMapByteArray bytes);
CARBON_EXPORT void CarbonStandInClearKeys(void);

#ifdef __cplusplus
}
#endif
