#pragma once

// Renders a window's content through the drawing seam: the window's background, then its view tree
// back to front, each view translated to its frame and clipped to it; the standard kinds get simple
// painters, custom views draw themselves on kEventControlDraw. Main thread.

#include "platform/carbon/Controls.h"
#include "platform/carbon/MacWindows.h"
#include "platform/quartz/CGContext.h"

#ifdef __cplusplus
extern "C" {
#endif

// A new flipped image context (y down from the content's top-left) of the window's content size
// holding the render; the caller releases it. NULL for a non-window or an empty content. An overlay
// window renders as what was drawn into its port (QuickDraw.h) on a clear ground.
CARBON_EXPORT CGContextRef CarbonStandInRenderWindow(WindowRef window);
// Draws the window's content into an existing context whose user space is the content's, y down.
CARBON_EXPORT OSStatus CarbonStandInRenderWindowInto(WindowRef window, CGContextRef context);
// Edit texts: the text starts this far inside the field (inside the two-pixel focus ring); the caret
// (one pixel wide, at the selection's end while nothing is selected) is on for this many ticks of the
// stand-in's clock, then off for as many.
enum { kCarbonStandInEditTextInset = 4, kCarbonStandInCaretBlinkTicks = 32 };
// The colours of the render (0xRRGGBB) for probes: window background, frames, fields, marks.
enum {
    kCarbonStandInRenderBackground = 0xECECEC,
    kCarbonStandInRenderDrawerBackground = 0xD8D8D8,
    kCarbonStandInRenderFrame = 0x707070,
    kCarbonStandInRenderField = 0xFFFFFF,
    kCarbonStandInRenderButtonFace = 0xF8F8F8,
    kCarbonStandInRenderHilite = 0xB0C8F0,
    kCarbonStandInRenderMark = 0x202020,
    kCarbonStandInRenderAccent = 0x3875D7,
    kCarbonStandInRenderText = 0x000000,
    kCarbonStandInRenderDisabledText = 0x989898
};

#ifdef __cplusplus
}
#endif
