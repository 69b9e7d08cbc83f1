#pragma once

// Theme text boxes: one line of text in a rectangle, flush left/centre/right and top/centre/bottom,
// truncated at the start, middle or end with an ellipsis when it is wider than the box. The text
// is painted in the context's fill colour (its alpha and the context's alpha included).
//
// Font ids (DejaVu Sans but for 200): 0 system 13 pt, 1 small system 11, 2 small emphasized 11 bold,
// 3 views (the small UI face) 10, 4 emphasized system 13 bold, 5 application 12, 6 label 10,
// 109 mini system 9, 200 the current port font (TextFont, TextSize and TextFace of the carbon stand-in, or
// QuartzStandInSetCurrentPortFontFace; DejaVu Sans 12 pt at first).
// The record's `fontSize`, when above 0, replaces the id's size.

#include "platform/carbon/MacTypes.h"
#include "platform/quartz/CGContext.h"
#include "platform/quartz/HIGeometry.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt32 ThemeDrawState;
enum { kThemeStateInactive = 0, kThemeStateActive = 1, kThemeStatePressed = 2 };

typedef UInt16 ThemeFontID;
enum {
    kThemeSystemFont = 0,
    kThemeSmallSystemFont = 1,
    kThemeSmallEmphasizedSystemFont = 2,
    kThemeViewsFont = 3,
    kThemeEmphasizedSystemFont = 4,
    kThemeApplicationFont = 5,
    kThemeLabelFont = 6,
    kThemeMiniSystemFont = 109,
    kThemeCurrentPortFont = 200
};

typedef UInt32 HIThemeTextHorizontalFlush;
enum {
    kHIThemeTextHorizontalFlushLeft = 0,
    kHIThemeTextHorizontalFlushCenter = 1,
    kHIThemeTextHorizontalFlushRight = 2,
    kHIThemeTextHorizontalFlushDefault = 3  // left
};
typedef UInt32 HIThemeTextVerticalFlush;
enum {
    kHIThemeTextVerticalFlushTop = 0,
    kHIThemeTextVerticalFlushCenter = 1,
    kHIThemeTextVerticalFlushBottom = 2,
    kHIThemeTextVerticalFlushDefault = 3  // top
};
typedef UInt32 HIThemeTextTruncation;
enum {
    kHIThemeTextTruncationNone = 0,
    kHIThemeTextTruncationStart = 1,
    kHIThemeTextTruncationMiddle = 2,
    kHIThemeTextTruncationEnd = 3,
    kHIThemeTextTruncationDefault = 4  // end
};
// Layout options are accepted and ignored: every box is one line.
typedef UInt32 HIThemeTextBoxOptions;
enum { kHIThemeTextBoxOptionNone = 0, kHIThemeTextBoxOptionStronglyVertical = 2 };

typedef UInt32 HIThemeOrientation;
enum {
    kHIThemeOrientationNormal = 0,   // the context's y runs downwards (views)
    kHIThemeOrientationInverted = 1  // y runs upwards (bitmap contexts)
};

typedef struct HIThemeTextInfo {
    UInt32 version;  // 0 or 1
    ThemeDrawState state;
    ThemeFontID fontID;
    HIThemeTextHorizontalFlush horizontalFlushness;
    HIThemeTextVerticalFlush verticalFlushness;
    HIThemeTextBoxOptions options;
    HIThemeTextTruncation truncationPosition;
    UInt32 truncationMaxLines;
    Boolean truncationHappened;  // out: whether the text was shortened
    CGFloat fontSize;            // stand-in: above 0 overrides the font id's size
} HIThemeTextInfo;

// inString: a CFString. Answers noErr, or paramErr for a NULL argument, an unknown version or font
// id, or a non-CFString. A box narrower than the ellipsis gets the ellipsis alone.
QUARTZ_EXPORT OSStatus HIThemeDrawTextBox(CFTypeRef inString, const HIRect* inBounds, HIThemeTextInfo* inTextInfo,
                                          CGContextRef inContext, HIThemeOrientation inOrientation);
// The text's width and line height, truncated to inWidth when that is above 0 and the record asks
// for truncation. outBaseline is the descent as a negative number (the baseline lies that far above
// the bottom). Any out pointer may be NULL. Same answers as HIThemeDrawTextBox.
QUARTZ_EXPORT OSStatus HIThemeGetTextDimensions(CFTypeRef inString, CGFloat inWidth, HIThemeTextInfo* inTextInfo,
                                                CGFloat* outWidth, CGFloat* outHeight, CGFloat* outBaseline);

#ifdef __cplusplus
}
#endif
