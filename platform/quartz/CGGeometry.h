#pragma once

// Points, sizes, rectangles and affine transforms. A rectangle may have a negative size; the
// getters and set operations work on its standardized form. CGRectNull (origin at +infinity) is
// what an empty intersection gives.
//
// Transforms map (x, y) to (a·x + c·y + tx, b·x + d·y + ty). CGAffineTransformConcat(t1, t2)
// applies t1 first, then t2. CGAffineTransformTranslate/Scale/Rotate(t, ...) put the step before
// t (the step acts in t's own space), as the context's CTM calls do.

#include "platform/quartz/CGBase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CGPoint {
    CGFloat x;
    CGFloat y;
} CGPoint;

typedef struct CGSize {
    CGFloat width;
    CGFloat height;
} CGSize;

typedef struct CGRect {
    CGPoint origin;
    CGSize size;
} CGRect;

typedef struct CGAffineTransform {
    CGFloat a, b, c, d;
    CGFloat tx, ty;
} CGAffineTransform;

QUARTZ_EXPORT extern const CGPoint CGPointZero;
QUARTZ_EXPORT extern const CGSize CGSizeZero;
QUARTZ_EXPORT extern const CGRect CGRectZero;
QUARTZ_EXPORT extern const CGRect CGRectNull;
QUARTZ_EXPORT extern const CGRect CGRectInfinite;
QUARTZ_EXPORT extern const CGAffineTransform CGAffineTransformIdentity;

static inline CGPoint CGPointMake(CGFloat x, CGFloat y) {
    CGPoint p;
    p.x = x;
    p.y = y;
    return p;
}
static inline CGSize CGSizeMake(CGFloat width, CGFloat height) {
    CGSize s;
    s.width = width;
    s.height = height;
    return s;
}
static inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    CGRect r;
    r.origin.x = x;
    r.origin.y = y;
    r.size.width = width;
    r.size.height = height;
    return r;
}

QUARTZ_EXPORT CGFloat CGRectGetMinX(CGRect r);
QUARTZ_EXPORT CGFloat CGRectGetMidX(CGRect r);
QUARTZ_EXPORT CGFloat CGRectGetMaxX(CGRect r);
QUARTZ_EXPORT CGFloat CGRectGetMinY(CGRect r);
QUARTZ_EXPORT CGFloat CGRectGetMidY(CGRect r);
QUARTZ_EXPORT CGFloat CGRectGetMaxY(CGRect r);
QUARTZ_EXPORT CGFloat CGRectGetWidth(CGRect r);
QUARTZ_EXPORT CGFloat CGRectGetHeight(CGRect r);

QUARTZ_EXPORT bool CGPointEqualToPoint(CGPoint a, CGPoint b);
QUARTZ_EXPORT bool CGSizeEqualToSize(CGSize a, CGSize b);
QUARTZ_EXPORT bool CGRectEqualToRect(CGRect a, CGRect b);
QUARTZ_EXPORT bool CGRectIsNull(CGRect r);
QUARTZ_EXPORT bool CGRectIsEmpty(CGRect r);  // null, or zero width or height
QUARTZ_EXPORT bool CGRectIsInfinite(CGRect r);

QUARTZ_EXPORT CGRect CGRectStandardize(CGRect r);
// The smallest rectangle with integer edges holding r (null stays null).
QUARTZ_EXPORT CGRect CGRectIntegral(CGRect r);
// Standardized r moved in by dx and dy on each side; null when that leaves a negative size.
QUARTZ_EXPORT CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy);
QUARTZ_EXPORT CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy);
QUARTZ_EXPORT CGRect CGRectUnion(CGRect a, CGRect b);
// Null when the rectangles do not meet (touching edges give a zero-size rectangle).
QUARTZ_EXPORT CGRect CGRectIntersection(CGRect a, CGRect b);
QUARTZ_EXPORT bool CGRectIntersectsRect(CGRect a, CGRect b);
// Min edges inside, max edges outside.
QUARTZ_EXPORT bool CGRectContainsPoint(CGRect r, CGPoint p);
QUARTZ_EXPORT bool CGRectContainsRect(CGRect outer, CGRect inner);

static inline CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx,
                                                      CGFloat ty) {
    CGAffineTransform t;
    t.a = a;
    t.b = b;
    t.c = c;
    t.d = d;
    t.tx = tx;
    t.ty = ty;
    return t;
}
QUARTZ_EXPORT CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty);
QUARTZ_EXPORT CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy);
// Maps (x, y) to (x·cos − y·sin, x·sin + y·cos).
QUARTZ_EXPORT CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle);
QUARTZ_EXPORT bool CGAffineTransformIsIdentity(CGAffineTransform t);
QUARTZ_EXPORT bool CGAffineTransformEqualToTransform(CGAffineTransform a, CGAffineTransform b);
QUARTZ_EXPORT CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty);
QUARTZ_EXPORT CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy);
QUARTZ_EXPORT CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle);
QUARTZ_EXPORT CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2);
// A singular transform is returned unchanged.
QUARTZ_EXPORT CGAffineTransform CGAffineTransformInvert(CGAffineTransform t);
QUARTZ_EXPORT CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t);
QUARTZ_EXPORT CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t);
// The bounding box of the four mapped corners.
QUARTZ_EXPORT CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t);

#ifdef __cplusplus
}
#endif
