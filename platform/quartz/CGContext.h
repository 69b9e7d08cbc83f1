#pragma once

// Drawing contexts over cairo. A context's graphics state (save/restore) holds the CTM, clip,
// fill and stroke colours, alpha, line settings, shadow, antialiasing, interpolation quality and
// blend mode; the current path is not part of it and is consumed by every fill, stroke and clip.
// The rectangle, ellipse, image and shading calls leave the current path alone.
//
// Bad input never breaks a context: a CTM step that would make it singular or non-finite turns
// painting off until the state is restored; points with a non-finite coordinate are ignored.
// Contexts are used by one thread at a time.
//
// Shadows: the shape's coverage, blurred by three box passes of radius blur/2 (close to a
// Gaussian of sigma blur/2), painted in the shadow colour under the shape. The offset is in the
// context's base space with y upwards, whatever the CTM: (3, −3) is 3 right and 3 down on screen.

#include "platform/quartz/CGColor.h"
#include "platform/quartz/CGGeometry.h"
#include "platform/quartz/CGImage.h"
#include "platform/quartz/CGPath.h"
#include "platform/quartz/CGShading.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum CGPathDrawingMode {
    kCGPathFill = 0,
    kCGPathEOFill = 1,
    kCGPathStroke = 2,
    kCGPathFillStroke = 3,
    kCGPathEOFillStroke = 4
} CGPathDrawingMode;

typedef enum CGLineCap { kCGLineCapButt = 0, kCGLineCapRound = 1, kCGLineCapSquare = 2 } CGLineCap;
typedef enum CGLineJoin { kCGLineJoinMiter = 0, kCGLineJoinRound = 1, kCGLineJoinBevel = 2 } CGLineJoin;

typedef enum CGInterpolationQuality {
    kCGInterpolationDefault = 0,  // bilinear
    kCGInterpolationNone = 1,     // nearest pixel
    kCGInterpolationLow = 2,
    kCGInterpolationHigh = 3,
    kCGInterpolationMedium = 4
} CGInterpolationQuality;

typedef enum CGBlendMode {
    kCGBlendModeNormal = 0,
    kCGBlendModeMultiply = 1,
    kCGBlendModeScreen = 2,
    kCGBlendModeOverlay = 3,
    kCGBlendModeDarken = 4,
    kCGBlendModeLighten = 5,
    kCGBlendModeClear = 16,
    kCGBlendModeCopy = 17
} CGBlendMode;

QUARTZ_EXPORT CGContextRef CGContextRetain(CGContextRef c);
QUARTZ_EXPORT void CGContextRelease(CGContextRef c);  // NULL is ignored
QUARTZ_EXPORT CFTypeID CGContextGetTypeID(void);
// Finishes pending drawing on the target (the window code's cue to show it).
QUARTZ_EXPORT void CGContextFlush(CGContextRef c);
QUARTZ_EXPORT void CGContextSynchronize(CGContextRef c);

// ---- Graphics state ----
QUARTZ_EXPORT void CGContextSaveGState(CGContextRef c);
// An unmatched restore is ignored.
QUARTZ_EXPORT void CGContextRestoreGState(CGContextRef c);
QUARTZ_EXPORT void CGContextSetLineWidth(CGContextRef c, CGFloat width);  // negative or non-finite: ignored
QUARTZ_EXPORT void CGContextSetLineCap(CGContextRef c, CGLineCap cap);
QUARTZ_EXPORT void CGContextSetLineJoin(CGContextRef c, CGLineJoin join);
QUARTZ_EXPORT void CGContextSetMiterLimit(CGContextRef c, CGFloat limit);
// count 0 (or any negative or non-finite length, or all zero) turns dashing off.
QUARTZ_EXPORT void CGContextSetLineDash(CGContextRef c, CGFloat phase, const CGFloat* lengths, size_t count);
QUARTZ_EXPORT void CGContextSetAlpha(CGContextRef c, CGFloat alpha);
QUARTZ_EXPORT void CGContextSetRGBFillColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat alpha);
QUARTZ_EXPORT void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat alpha);
QUARTZ_EXPORT void CGContextSetGrayFillColor(CGContextRef c, CGFloat gray, CGFloat alpha);
QUARTZ_EXPORT void CGContextSetGrayStrokeColor(CGContextRef c, CGFloat gray, CGFloat alpha);
QUARTZ_EXPORT void CGContextSetFillColorWithColor(CGContextRef c, CGColorRef color);
QUARTZ_EXPORT void CGContextSetStrokeColorWithColor(CGContextRef c, CGColorRef color);
// The components (with alpha) of the fill or stroke colour space set last (RGB at first).
QUARTZ_EXPORT void CGContextSetFillColorSpace(CGContextRef c, CGColorSpaceRef space);
QUARTZ_EXPORT void CGContextSetStrokeColorSpace(CGContextRef c, CGColorSpaceRef space);
QUARTZ_EXPORT void CGContextSetFillColor(CGContextRef c, const CGFloat* components);
QUARTZ_EXPORT void CGContextSetStrokeColor(CGContextRef c, const CGFloat* components);
QUARTZ_EXPORT void CGContextSetShouldAntialias(CGContextRef c, bool shouldAntialias);
QUARTZ_EXPORT void CGContextSetAllowsAntialiasing(CGContextRef c, bool allowsAntialiasing);
QUARTZ_EXPORT void CGContextSetInterpolationQuality(CGContextRef c, CGInterpolationQuality quality);
QUARTZ_EXPORT CGInterpolationQuality CGContextGetInterpolationQuality(CGContextRef c);
QUARTZ_EXPORT void CGContextSetBlendMode(CGContextRef c, CGBlendMode mode);
// Shadow colour black at alpha 1/3; blur 0 is a sharp offset copy.
QUARTZ_EXPORT void CGContextSetShadow(CGContextRef c, CGSize offset, CGFloat blur);
// A NULL colour turns the shadow off.
QUARTZ_EXPORT void CGContextSetShadowWithColor(CGContextRef c, CGSize offset, CGFloat blur, CGColorRef color);
QUARTZ_EXPORT void CGContextSetFlatness(CGContextRef c, CGFloat flatness);

// ---- CTM ----
QUARTZ_EXPORT void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty);
QUARTZ_EXPORT void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy);
QUARTZ_EXPORT void CGContextRotateCTM(CGContextRef c, CGFloat angle);
QUARTZ_EXPORT void CGContextConcatCTM(CGContextRef c, CGAffineTransform t);
// User space to the context's base space (identity for a new context).
QUARTZ_EXPORT CGAffineTransform CGContextGetCTM(CGContextRef c);

// ---- Paths ----
QUARTZ_EXPORT void CGContextBeginPath(CGContextRef c);
QUARTZ_EXPORT void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y);
QUARTZ_EXPORT void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y);
QUARTZ_EXPORT void CGContextAddCurveToPoint(CGContextRef c, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y,
                                            CGFloat x, CGFloat y);
QUARTZ_EXPORT void CGContextAddQuadCurveToPoint(CGContextRef c, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y);
// Angles in radians from the x axis towards the y axis; clockwise 0 runs that way, 1 against it.
// A current point is joined to the arc's start by a line.
QUARTZ_EXPORT void CGContextAddArc(CGContextRef c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle,
                                   CGFloat endAngle, int clockwise);
QUARTZ_EXPORT void CGContextAddRect(CGContextRef c, CGRect rect);
QUARTZ_EXPORT void CGContextAddRects(CGContextRef c, const CGRect* rects, size_t count);
QUARTZ_EXPORT void CGContextAddLines(CGContextRef c, const CGPoint* points, size_t count);
QUARTZ_EXPORT void CGContextAddEllipseInRect(CGContextRef c, CGRect rect);
QUARTZ_EXPORT void CGContextAddPath(CGContextRef c, CGPathRef path);
QUARTZ_EXPORT void CGContextClosePath(CGContextRef c);
QUARTZ_EXPORT bool CGContextIsPathEmpty(CGContextRef c);
QUARTZ_EXPORT CGPoint CGContextGetPathCurrentPoint(CGContextRef c);  // CGPointZero without one
QUARTZ_EXPORT CGRect CGContextGetPathBoundingBox(CGContextRef c);    // null for an empty path

// ---- Painting ----
QUARTZ_EXPORT void CGContextFillPath(CGContextRef c);    // non-zero winding
QUARTZ_EXPORT void CGContextEOFillPath(CGContextRef c);  // even-odd
QUARTZ_EXPORT void CGContextStrokePath(CGContextRef c);
QUARTZ_EXPORT void CGContextDrawPath(CGContextRef c, CGPathDrawingMode mode);
QUARTZ_EXPORT void CGContextFillRect(CGContextRef c, CGRect rect);
QUARTZ_EXPORT void CGContextFillRects(CGContextRef c, const CGRect* rects, size_t count);
QUARTZ_EXPORT void CGContextStrokeRect(CGContextRef c, CGRect rect);
QUARTZ_EXPORT void CGContextStrokeRectWithWidth(CGContextRef c, CGRect rect, CGFloat width);
// Makes the rectangle transparent (a window's background shows through).
QUARTZ_EXPORT void CGContextClearRect(CGContextRef c, CGRect rect);
QUARTZ_EXPORT void CGContextFillEllipseInRect(CGContextRef c, CGRect rect);
QUARTZ_EXPORT void CGContextStrokeEllipseInRect(CGContextRef c, CGRect rect);
// The image stretched over the rectangle. Its top row lands on the rectangle's top: the maximum y in
// a context with y upwards (bitmap contexts), the minimum y in a flipped one (views).
QUARTZ_EXPORT void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image);
// Fills the clip with the shading (without extension, only between the ends).
QUARTZ_EXPORT void CGContextDrawShading(CGContextRef c, CGShadingRef shading);

// ---- Clipping ----
QUARTZ_EXPORT void CGContextClip(CGContextRef c);    // to the current path, non-zero winding
QUARTZ_EXPORT void CGContextEOClip(CGContextRef c);  // even-odd
QUARTZ_EXPORT void CGContextClipToRect(CGContextRef c, CGRect rect);
QUARTZ_EXPORT void CGContextClipToRects(CGContextRef c, const CGRect* rects, size_t count);
QUARTZ_EXPORT CGRect CGContextGetClipBoundingBox(CGContextRef c);  // in user space

#ifdef __cplusplus
}
#endif
