#pragma once

// Path objects: built once, added to a context's path (CGContextAddPath) or tested for a point.
// Points with a non-finite coordinate are ignored.

#include "platform/quartz/CGGeometry.h"

#ifdef __cplusplus
extern "C" {
#endif

QUARTZ_EXPORT CGMutablePathRef CGPathCreateMutable(void);
QUARTZ_EXPORT CGPathRef CGPathRetain(CGPathRef path);
QUARTZ_EXPORT void CGPathRelease(CGPathRef path);  // NULL is ignored
// m: a transform applied to the points as they are added, or NULL.
QUARTZ_EXPORT void CGPathMoveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y);
QUARTZ_EXPORT void CGPathAddLineToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y);
QUARTZ_EXPORT void CGPathAddCurveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat cp1x,
                                         CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y);
QUARTZ_EXPORT void CGPathAddRect(CGMutablePathRef path, const CGAffineTransform* m, CGRect rect);
QUARTZ_EXPORT void CGPathCloseSubpath(CGMutablePathRef path);
QUARTZ_EXPORT bool CGPathIsEmpty(CGPathRef path);
// The bounding box of the path's points (control points included); null for an empty path.
QUARTZ_EXPORT CGRect CGPathGetBoundingBox(CGPathRef path);
// Whether the filled path covers the point (even-odd or non-zero winding), with m applied to the path.
QUARTZ_EXPORT bool CGPathContainsPoint(CGPathRef path, const CGAffineTransform* m, CGPoint point, bool eoFill);
QUARTZ_EXPORT CFTypeID CGPathGetTypeID(void);

#ifdef __cplusplus
}
#endif
