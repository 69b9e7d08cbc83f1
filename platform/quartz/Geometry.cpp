/*
 * Implements plain value arithmetic for Quartz points, sizes, rectangles and affine transforms,
 * with no state beyond a few constants. Rectangles may arrive with negative sizes, so functions
 * that work on edges pass them through CGRectStandardize first. The null rectangle, marked by an
 * infinite origin, is mostly handled before the arithmetic, because infinite edges would give
 * meaningless sizes. Results computed as edges are turned back into origin and size by fromEdges.
 * Transforms treat points as row vectors, so CGAffineTransformConcat applies its first argument
 * first, and the translate, scale and rotate helpers are built on that order.
 */
#include <cmath>
#include <limits>

#include "platform/quartz/CGGeometry.h"

namespace {

constexpr CGFloat kInf = std::numeric_limits<CGFloat>::infinity();
// The platform's infinite rectangle: large finite edges, so its arithmetic stays finite.
constexpr CGFloat kHuge = 8.98846567431158e307;

// Expects x0 <= x1 and y0 <= y1; reversed edges would give a negative size. Edges 2 and 7 become
// origin 2 and width 5.
CGRect fromEdges(CGFloat x0, CGFloat y0, CGFloat x1, CGFloat y1) { return CGRectMake(x0, y0, x1 - x0, y1 - y0); }

} // namespace

extern "C" {

const CGPoint CGPointZero = {0, 0};
const CGSize CGSizeZero = {0, 0};
const CGRect CGRectZero = {{0, 0}, {0, 0}};
const CGRect CGRectNull = {{kInf, kInf}, {0, 0}};
// Centred on zero, so the far edge, -kHuge / 2 + kHuge, is kHuge / 2 and does not overflow.
const CGRect CGRectInfinite = {{-kHuge / 2, -kHuge / 2}, {kHuge, kHuge}};
const CGAffineTransform CGAffineTransformIdentity = {1, 0, 0, 1, 0, 0};

// Looks at the origin alone: one infinite coordinate of either sign is enough, and the size plays
// no part.
QUARTZ_EXPORT bool CGRectIsNull(CGRect r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }

// Gives the same area with non-negative sizes: x 10 with width -4 becomes x 6 with width 4. A
// rectangle that counts as null comes back as exactly CGRectNull, whatever its size was.
QUARTZ_EXPORT CGRect CGRectStandardize(CGRect r) {
    if (CGRectIsNull(r))
        return CGRectNull;
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

QUARTZ_EXPORT CGFloat CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
QUARTZ_EXPORT CGFloat CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
QUARTZ_EXPORT CGFloat CGRectGetWidth(CGRect r) { return CGRectStandardize(r).size.width; }
QUARTZ_EXPORT CGFloat CGRectGetHeight(CGRect r) { return CGRectStandardize(r).size.height; }
// Standardizing first keeps the maximum right for negative widths: x 10 with width -4 has its
// maximum at 10, not 6. For null the result is infinity.
QUARTZ_EXPORT CGFloat CGRectGetMaxX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width;
}
QUARTZ_EXPORT CGFloat CGRectGetMaxY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height;
}
QUARTZ_EXPORT CGFloat CGRectGetMidX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width / 2;
}
QUARTZ_EXPORT CGFloat CGRectGetMidY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height / 2;
}

QUARTZ_EXPORT bool CGPointEqualToPoint(CGPoint a, CGPoint b) { return a.x == b.x && a.y == b.y; }
QUARTZ_EXPORT bool CGSizeEqualToSize(CGSize a, CGSize b) { return a.width == b.width && a.height == b.height; }
// Compares areas, not stored fields, so {10, 0, -4, 2} equals {6, 0, 4, 2}. Null is settled first,
// since two null rectangles may hold different fields. The comparison is exact, without tolerance.
QUARTZ_EXPORT bool CGRectEqualToRect(CGRect a, CGRect b) {
    if (CGRectIsNull(a) || CGRectIsNull(b))
        return CGRectIsNull(a) && CGRectIsNull(b);
    a = CGRectStandardize(a);
    b = CGRectStandardize(b);
    return CGPointEqualToPoint(a.origin, b.origin) && CGSizeEqualToSize(a.size, b.size);
}
// Only a size of exactly zero counts; a negative width still describes an area, so it is not
// empty.
QUARTZ_EXPORT bool CGRectIsEmpty(CGRect r) { return CGRectIsNull(r) || r.size.width == 0 || r.size.height == 0; }
QUARTZ_EXPORT bool CGRectIsInfinite(CGRect r) { return CGRectEqualToRect(r, CGRectInfinite); }

QUARTZ_EXPORT CGRect CGRectIntegral(CGRect r) {
    if (CGRectIsNull(r))
        return CGRectNull;
    r = CGRectStandardize(r);
    // The low edges round down and the high edges round up, so the result covers the input. With x
    // 1.2 and width 2.5 the edges 1.2 and 3.7 become 1 and 4, width 3.
    return fromEdges(std::floor(r.origin.x), std::floor(r.origin.y), std::ceil(r.origin.x + r.size.width),
                     std::ceil(r.origin.y + r.size.height));
}

QUARTZ_EXPORT CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
    if (CGRectIsNull(r))
        return CGRectNull;
    r = CGRectStandardize(r);
    // Both sides move, hence twice the inset; negative insets grow the rectangle. Width 10 with dx
    // 5 leaves an empty rectangle of width 0, while dx 6 would leave -2 and so answers null.
    CGRect o = CGRectMake(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
    return o.size.width < 0 || o.size.height < 0 ? CGRectNull : o;
}

QUARTZ_EXPORT CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) {
    if (CGRectIsNull(r))
        return CGRectNull;
    r = CGRectStandardize(r);
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

// Null is the neutral element, so a loop may start from CGRectNull and add rectangles to it. An
// empty rectangle that is not null still stretches the result to its position.
QUARTZ_EXPORT CGRect CGRectUnion(CGRect a, CGRect b) {
    if (CGRectIsNull(a))
        return CGRectStandardize(b);
    if (CGRectIsNull(b))
        return CGRectStandardize(a);
    return fromEdges(std::fmin(CGRectGetMinX(a), CGRectGetMinX(b)), std::fmin(CGRectGetMinY(a), CGRectGetMinY(b)),
                     std::fmax(CGRectGetMaxX(a), CGRectGetMaxX(b)), std::fmax(CGRectGetMaxY(a), CGRectGetMaxY(b)));
}

QUARTZ_EXPORT CGRect CGRectIntersection(CGRect a, CGRect b) {
    if (CGRectIsNull(a) || CGRectIsNull(b))
        return CGRectNull;
    CGFloat x0 = std::fmax(CGRectGetMinX(a), CGRectGetMinX(b)), x1 = std::fmin(CGRectGetMaxX(a), CGRectGetMaxX(b));
    CGFloat y0 = std::fmax(CGRectGetMinY(a), CGRectGetMinY(b)), y1 = std::fmin(CGRectGetMaxY(a), CGRectGetMaxY(b));
    // Touching rectangles pass: spans 0 to 5 and 5 to 9 give x0 = x1 = 5, an empty rectangle
    // rather than null. The negated form also sends NaN edges to null.
    if (!(x1 >= x0) || !(y1 >= y0))
        return CGRectNull;
    return fromEdges(x0, y0, x1, y1);
}

// Needs a shared area: rectangles that only touch have an empty intersection and answer false.
QUARTZ_EXPORT bool CGRectIntersectsRect(CGRect a, CGRect b) { return !CGRectIsEmpty(CGRectIntersection(a, b)); }

QUARTZ_EXPORT bool CGRectContainsPoint(CGRect r, CGPoint p) {
    if (CGRectIsNull(r))
        return false;
    r = CGRectStandardize(r);
    // The low edges belong to the rectangle and the high edges do not, so a point on the border of
    // two adjacent rectangles lies in just one of them.
    return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y < r.origin.y + r.size.height;
}

QUARTZ_EXPORT bool CGRectContainsRect(CGRect outer, CGRect inner) {
    if (CGRectIsNull(outer) || CGRectIsNull(inner))
        return false;
    return CGRectEqualToRect(CGRectUnion(outer, inner), CGRectStandardize(outer));
}

QUARTZ_EXPORT CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) {
    return CGAffineTransformMake(1, 0, 0, 1, tx, ty);
}
QUARTZ_EXPORT CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) {
    return CGAffineTransformMake(sx, 0, 0, sy, 0, 0);
}
QUARTZ_EXPORT CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
    // The angle is in radians; the point (1, 0) goes to (cos, sin).
    CGFloat c = std::cos(angle), s = std::sin(angle);
    return CGAffineTransformMake(c, s, -s, c, 0, 0);
}
QUARTZ_EXPORT bool CGAffineTransformEqualToTransform(CGAffineTransform a, CGAffineTransform b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}
QUARTZ_EXPORT bool CGAffineTransformIsIdentity(CGAffineTransform t) {
    return CGAffineTransformEqualToTransform(t, CGAffineTransformIdentity);
}

// The matrix product t1 × t2: a point goes through t1, then t2. Scaling by 2 and then moving by 10
// takes x 3 to 16; the arguments swapped give 26.
QUARTZ_EXPORT CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
    return CGAffineTransformMake(t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d, t1.c * t2.a + t1.d * t2.c,
                                 t1.c * t2.b + t1.d * t2.d, t1.tx * t2.a + t1.ty * t2.c + t2.tx,
                                 t1.tx * t2.b + t1.ty * t2.d + t2.ty);
}
QUARTZ_EXPORT CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty) {
    // The new step goes in front of t, so its distances are measured in t's input space: moving by
    // 5 under a scale of 2 gives tx 10. Scale and rotate below use the same order.
    return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}
QUARTZ_EXPORT CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy) {
    return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}
QUARTZ_EXPORT CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle) {
    return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}

QUARTZ_EXPORT CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
    CGFloat det = t.a * t.d - t.b * t.c;
    // A transform that cannot be inverted comes back unchanged, so callers that must know have to
    // test the determinant themselves.
    if (det == 0 || !std::isfinite(det))
        return t;
    CGFloat a = t.d / det, b = -t.b / det, c = -t.c / det, d = t.a / det;
    // The translation is the old one taken through the inverted 2×2 part and negated. For scale 2
    // and tx 10, a is 0.5 and tx is -5, so 16 goes back to 3.
    return CGAffineTransformMake(a, b, c, d, -(t.tx * a + t.ty * c), -(t.tx * b + t.ty * d));
}

QUARTZ_EXPORT CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
    return CGPointMake(t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty);
}
QUARTZ_EXPORT CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t) {
    // A size has no position, so tx and ty are left out; a flip or rotation can make the result
    // negative.
    return CGSizeMake(t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height);
}
QUARTZ_EXPORT CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
    if (CGRectIsNull(r))
        return CGRectNull;
    r = CGRectStandardize(r);
    CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    // Rotation or shear can make any corner the extreme one, so all four are mapped and their
    // bounding box is returned. A 4 by 2 rectangle turned by 90 degrees becomes about 2 by 4; at
    // other angles the box is larger than the turned shape, so the inverse transform does not
    // restore the original.
    CGPoint q[4] = {CGPointApplyAffineTransform(CGPointMake(x0, y0), t),
                    CGPointApplyAffineTransform(CGPointMake(x1, y0), t),
                    CGPointApplyAffineTransform(CGPointMake(x0, y1), t),
                    CGPointApplyAffineTransform(CGPointMake(x1, y1), t)};
    CGFloat minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
    for (const CGPoint& p : q) {
        minX = std::fmin(minX, p.x);
        maxX = std::fmax(maxX, p.x);
        minY = std::fmin(minY, p.y);
        maxY = std::fmax(maxY, p.y);
    }
    return fromEdges(minX, minY, maxX, maxY);
}

} // extern "C"
