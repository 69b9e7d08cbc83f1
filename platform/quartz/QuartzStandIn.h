#pragma once

// What the Quartz stand-in offers beyond the platform's calls: contexts over cairo for the window
// code and the tests, pixel read-back, PNG output, and the text engine switch.

#include "platform/quartz/CGContext.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _cairo cairo_t;

// A context over a new image surface (cairo ARGB32, cleared to transparent). `flipped`: y runs
// downwards from the top-left corner (a view); otherwise upwards from the bottom-left corner.
// NULL for a zero size or one over 32767.
QUARTZ_EXPORT CGContextRef QuartzStandInCreateImageContext(size_t width, size_t height, bool flipped);
// A context drawing through an existing cairo_t (referenced until the context goes); its base space
// is the cairo_t's user space at this call, and the cairo_t's state (CTM, clip, settings) is given
// back as it was, with an empty path, when the context goes. NULL when cr is NULL or in an error state.
QUARTZ_EXPORT CGContextRef QuartzStandInCreateContextForCairo(cairo_t* cr, bool flipped);
QUARTZ_EXPORT cairo_t* QuartzStandInGetCairo(CGContextRef c);
// Called by CGContextFlush (and CGContextSynchronize) of that context once its drawing is done: how a
// context on a window's port tells the window to show what was drawn. NULL removes it.
QUARTZ_EXPORT void QuartzStandInSetFlushCallback(CGContextRef c, void (*callback)(void* data), void* data);
QUARTZ_EXPORT bool QuartzStandInIsFlipped(CGContextRef c);

// The pixel in device row y (from the top) and column x of an image or bitmap context as straight
// (not premultiplied) 0xAARRGGBB; 0 outside the surface or for other contexts.
QUARTZ_EXPORT uint32_t QuartzStandInGetPixel(CGContextRef c, size_t x, size_t y);
// Writes an image or bitmap context as PNG. Answers 0, or -1 when it cannot.
QUARTZ_EXPORT int QuartzStandInWritePNG(CGContextRef c, const char* path);

// Fixed text metrics for tests (process-wide): every character advances 0.6 × size, the ascent is
// 0.9 × size and the descent 0.3 × size; a character is painted as a box from the baseline up to
// the ascent over its advance (a space as nothing, the ellipsis as the lowest third of the box).
QUARTZ_EXPORT void QuartzStandInUseFixedTextMetrics(bool on);
QUARTZ_EXPORT bool QuartzStandInUsesFixedTextMetrics(void);
// The face and size of font id 200 (DejaVu Sans, bold or not). A size at or below 0 is ignored.
QUARTZ_EXPORT void QuartzStandInSetCurrentPortFont(CGFloat size, bool bold);
// The same with the installed face's family (NULL or empty: DejaVu Sans) and slant: what the current
// port's text font (QuickDraw's TextFont, TextSize, TextFace in the carbon stand-in) names.
QUARTZ_EXPORT void QuartzStandInSetCurrentPortFontFace(const char* family, CGFloat size, bool bold, bool italic);
// The face of font id 200 as set last; family cut to familySize - 1 bytes. Any pointer may be NULL.
QUARTZ_EXPORT bool QuartzStandInGetCurrentPortFont(char* family, size_t familySize, CGFloat* size, bool* bold,
                                                   bool* italic);
// The last line HIThemeDrawTextBox drew in this context (UTF-8, after truncation) and its baseline
// start in the box's frame (x from the box's left, y down from its top). false before any text.
QUARTZ_EXPORT bool QuartzStandInGetLastText(CGContextRef c, char* buffer, size_t bufferSize, CGPoint* baselineStart);

#ifdef __cplusplus
}
#endif
