#pragma once

// Help tags: recorded per control (the first content entry); headless nothing is shown.
// CarbonStandInCopyHelpTagText answers what the tag would show: a 'cfsl' key looked up in the main
// bundle's default strings table (the key itself when missing), a 'cfst' string as it is, a Pascal string
// from Mac Roman.

#include "platform/carbon/Controls.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt32 HMContentType;
typedef SInt16 HMTagDisplaySide;
enum {
    kHMNoContent = 0x6e6f6e65,                // 'none'
    kHMCFStringContent = 0x63667374,          // 'cfst'
    kHMCFStringLocalizedContent = 0x6366736c, // 'cfsl'
    kHMPascalStrContent = 0x70737472          // 'pstr'
};
enum { kHMDefaultSide = 0, kHMOutsideTopSide = 1, kHMOutsideBottomSide = 3 };
enum { kMacHelpVersion = 3, kHMMinimumContentIndex = 0, kHMMaximumContentIndex = 1 };

typedef struct HMHelpContent {
    HMContentType contentType;
    union {
        CFStringRef tagCFString;
        Str255 tagString;
    } u;
} HMHelpContent;

typedef struct HMHelpContentRec {
    SInt32 version;
    Rect absHotRect;
    HMTagDisplaySide tagSide;
    HMHelpContent content[2];
} HMHelpContentRec, *HMHelpContentPtr;

// Keeps a copy of the first entry (kHMNoContent or NULL record: removes the tag). paramErr for an
// unknown control or content type.
CARBON_EXPORT OSStatus HMSetControlHelpContent(ControlRef inControl, const HMHelpContentRec* inContent);
// The first entry (the caller releases a CFString in it); kHMNoContent when none.
CARBON_EXPORT OSStatus HMGetControlHelpContent(ControlRef inControl, HMHelpContentRec* outContent);

// ---- For the driver and tests ----
// The tag's text (the caller releases it), NULL without a tag.
CARBON_EXPORT CFStringRef CarbonStandInCopyHelpTagText(ControlRef inControl);

#ifdef __cplusplus
}
#endif
