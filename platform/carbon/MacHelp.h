#pragma once

// Help tags of controls: the content record is kept per control (CFStrings retained) until it is
// replaced or the control is disposed; nothing is shown headless. Main thread.

#include "platform/carbon/Controls.h"
#include "platform/carbon/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt32 HMContentType;
typedef SInt16 HMTagDisplaySide;

enum { kMacHelpVersion = 3 };
enum { kHMDefaultSide = 0 };
enum {
    kHMNoContent = 0x6e6f6e65,                 // 'none'
    kHMCFStringContent = 0x63667374,           // 'cfst'
    kHMCFStringLocalizedContent = 0x6366736c,  // 'cfsl': a key of the application's default strings table
    kHMPascalStrContent = 0x70737472           // 'pstr'
};
enum { kHMMinimumContentIndex = 0, kHMMaximumContentIndex = 1 };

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
} HMHelpContentRec;

// NULL arguments or a control that is none: paramErr. A later call replaces the record.
CARBON_EXPORT OSStatus HMSetControlHelpContent(ControlRef inControl, const HMHelpContentRec* inContent);
// The record as set (its CFStrings are not retained for the caller); none set: version kMacHelpVersion
// and both contents kHMNoContent.
CARBON_EXPORT OSStatus HMGetControlHelpContent(ControlRef inControl, HMHelpContentRec* outContent);

#ifdef __cplusplus
}
#endif
