/*
 * Checks the rectangle, point, size and affine transform functions against values worked out by
 * hand. The rectangle tests are tables: each row pairs a computed value with the expected one, and
 * a loop compares them and prints the row's name on failure. Null rectangles, negative sizes and
 * touching edges get rows of their own, since ordinary arithmetic on them would give wrong
 * answers. The transform test pins down the order in which steps apply, then carries one point
 * through a chain of three transforms and back through the inverse. A last test calls a function
 * with C linkage and expects 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "platform/quartz/CGGeometry.h"
#include "platform/quartz/HIGeometry.h"

namespace {

// Null has to be settled before the arithmetic: a null rectangle has an infinite origin, and
// infinity minus infinity is NaN, which fails the tolerance test, so two nulls would compare as
// different. The origin and size are compared as stored, without standardizing, so a result left
// with a negative size does not match its positive form.
bool sameRect(CGRect a, CGRect b) {
    if (CGRectIsNull(a) || CGRectIsNull(b))
        return CGRectIsNull(a) && CGRectIsNull(b);
    auto eq = [](double x, double y) { return std::fabs(x - y) < 1e-9; };
    return eq(a.origin.x, b.origin.x) && eq(a.origin.y, b.origin.y) && eq(a.size.width, b.size.width) &&
           eq(a.size.height, b.size.height);
}

struct RectCase {
    const char* name;
    // Held as a callable so that the function under test runs inside the loop, next to the check
    // that names it. The lambdas that capture by reference rely on the local neg, which outlives
    // the table.
    std::function<CGRect()> actual;
    CGRect expected;
};

TEST(Geometry, RectFunctions) {
    const CGRect neg = CGRectMake(10, 20, -4, -6);  // standardizes to (6, 14, 4, 6)
    // Integral moves both edges outwards: x from 1.5 to 3.75 becomes 1 to 4, and y from -0.5 to
    // 0.5 becomes -1 to 1, hence (1, -1, 3, 2). An inset of 3 on a width of 4 would leave -2, so
    // the result is null. Rectangles that only touch still give a real one of zero width, unlike
    // disjoint ones.
    const RectCase cases[] = {
        {"standardize", [&] { return CGRectStandardize(neg); }, CGRectMake(6, 14, 4, 6)},
        {"integral grows outwards", [] { return CGRectIntegral(CGRectMake(1.5, -0.5, 2.25, 1.0)); },
         CGRectMake(1, -1, 3, 2)},
        {"integral of negative size", [&] { return CGRectIntegral(CGRectMake(2.5, 2.5, -1, -1)); },
         CGRectMake(1, 1, 2, 2)},
        {"inset", [] { return CGRectInset(CGRectMake(0, 0, 10, 8), 2, 1); }, CGRectMake(2, 1, 6, 6)},
        {"inset outwards", [] { return CGRectInset(CGRectMake(0, 0, 10, 8), -1, -1); }, CGRectMake(-1, -1, 12, 10)},
        {"inset past the middle is null", [] { return CGRectInset(CGRectMake(0, 0, 4, 4), 3, 0); }, CGRectNull},
        {"inset standardizes first", [&] { return CGRectInset(neg, 1, 1); }, CGRectMake(7, 15, 2, 4)},
        {"intersection", [] { return CGRectIntersection(CGRectMake(0, 0, 10, 10), CGRectMake(5, 6, 10, 10)); },
         CGRectMake(5, 6, 5, 4)},
        {"disjoint intersection is null",
         [] { return CGRectIntersection(CGRectMake(0, 0, 2, 2), CGRectMake(3, 0, 2, 2)); }, CGRectNull},
        {"touching intersection is empty",
         [] { return CGRectIntersection(CGRectMake(0, 0, 2, 2), CGRectMake(2, 0, 2, 2)); }, CGRectMake(2, 0, 0, 2)},
        {"intersection with null", [] { return CGRectIntersection(CGRectNull, CGRectMake(0, 0, 2, 2)); },
         CGRectNull},
        {"union", [] { return CGRectUnion(CGRectMake(0, 0, 1, 1), CGRectMake(4, -2, 1, 1)); },
         CGRectMake(0, -2, 5, 3)},
        {"union with null", [] { return CGRectUnion(CGRectNull, CGRectMake(1, 2, 3, 4)); }, CGRectMake(1, 2, 3, 4)},
        {"offset", [] { return CGRectOffset(CGRectMake(1, 2, 3, 4), -1, 1); }, CGRectMake(0, 3, 3, 4)},
        {"rect under rotation is the corners' box",
         [] { return CGRectApplyAffineTransform(CGRectMake(10, 5, 20, 10), CGAffineTransformMakeRotation(M_PI / 2)); },
         CGRectMake(-15, 10, 10, 20)},
        {"rect under a mirror keeps a positive size",
         [] {
             // This maps x to 10 - x, so the edges 1 and 3 land on 9 and 7. The smaller becomes
             // the origin and the width stays 2.
             return CGRectApplyAffineTransform(CGRectMake(1, 1, 2, 3),
                                               CGAffineTransformMake(-1, 0, 0, 1, 10, 0));
         },
         CGRectMake(7, 1, 2, 3)},
    };
    for (const auto& c : cases) {
        CGRect a = c.actual();
        EXPECT_TRUE(sameRect(a, c.expected)) << c.name << ": got (" << a.origin.x << ", " << a.origin.y << ", "
                                             << a.size.width << ", " << a.size.height << ")";
    }
}

TEST(Geometry, GettersAndPredicates) {
    // Covers x from 6 to 10 and y from 14 to 20, so the getters must standardize first: the middle
    // is (8, 17), and the width is 4 rather than -4.
    const CGRect r = CGRectMake(10, 20, -4, -6);
    struct {
        const char* name;
        double actual, expected;
    } values[] = {
        {"minX", CGRectGetMinX(r), 6},   {"midX", CGRectGetMidX(r), 8},     {"maxX", CGRectGetMaxX(r), 10},
        {"minY", CGRectGetMinY(r), 14},  {"midY", CGRectGetMidY(r), 17},    {"maxY", CGRectGetMaxY(r), 20},
        {"width", CGRectGetWidth(r), 4}, {"height", CGRectGetHeight(r), 6},
    };
    for (const auto& v : values)
        EXPECT_EQ(v.actual, v.expected) << v.name;

    // Containment is half-open: the minimum edges belong to the box and the maximum edges do not.
    // For the same reason a rectangle starting at x = 10 does not intersect it.
    const CGRect box = CGRectMake(0, 0, 10, 5);
    struct {
        const char* name;
        bool actual, expected;
    } flags[] = {
        {"contains min corner", CGRectContainsPoint(box, CGPointMake(0, 0)), true},
        {"max edge is outside", CGRectContainsPoint(box, CGPointMake(10, 2)), false},
        {"just inside max", CGRectContainsPoint(box, CGPointMake(9.999, 4.999)), true},
        {"negative-size rect contains", CGRectContainsPoint(r, CGPointMake(7, 15)), true},
        {"null contains nothing", CGRectContainsPoint(CGRectNull, CGPointMake(0, 0)), false},
        {"zero width is empty", CGRectIsEmpty(CGRectMake(1, 1, 0, 5)), true},
        {"null is empty", CGRectIsEmpty(CGRectNull), true},
        {"unit square is not empty", CGRectIsEmpty(CGRectMake(0, 0, 1, 1)), false},
        {"null is null", CGRectIsNull(CGRectNull), true},
        {"zero is not null", CGRectIsNull(CGRectZero), false},
        {"touching rects do not intersect", CGRectIntersectsRect(box, CGRectMake(10, 0, 1, 1)), false},
        {"contains rect", CGRectContainsRect(box, CGRectMake(1, 1, 2, 2)), true},
        {"does not contain overhang", CGRectContainsRect(box, CGRectMake(9, 1, 2, 2)), false},
        {"equal after standardizing", CGRectEqualToRect(r, CGRectMake(6, 14, 4, 6)), true},
    };
    for (const auto& f : flags)
        EXPECT_EQ(f.actual, f.expected) << f.name;

    HIRect hr = CGRectMake(1, 2, 3, 4);  // the same type under its HIToolbox name
    HIPoint hp = CGPointMake(2, 3);
    EXPECT_TRUE(CGRectContainsPoint(hr, hp));
}

TEST(Geometry, AffineTransforms) {
    // The tolerance is needed for the rotations, because the cosine of M_PI / 2 is a tiny non-zero
    // number in floating point.
    auto near = [](CGPoint p, double x, double y) { return std::fabs(p.x - x) < 1e-9 && std::fabs(p.y - y) < 1e-9; };
    const CGPoint p = CGPointMake(10, 5);
    // Concat applies the first transform first.
    CGAffineTransform scaleThenMove =
        CGAffineTransformConcat(CGAffineTransformMakeScale(2, 2), CGAffineTransformMakeTranslation(90, 0));
    // Scaled first: 10 * 2 + 90 = 110. The other order would give 200.
    EXPECT_TRUE(near(CGPointApplyAffineTransform(p, scaleThenMove), 110, 10));
    // Translate/Scale/Rotate put their step before the transform (the CTM rule).
    CGAffineTransform moveThenScale = CGAffineTransformTranslate(CGAffineTransformMakeScale(2, 2), 90, 0);
    // Moved first: (10 + 90) * 2 = 200.
    EXPECT_TRUE(near(CGPointApplyAffineTransform(p, moveThenScale), 200, 10));
    // A positive rotation turns x towards y.
    EXPECT_TRUE(near(CGPointApplyAffineTransform(p, CGAffineTransformMakeRotation(M_PI / 2)), -5, 10));
    EXPECT_TRUE(near(CGPointApplyAffineTransform(p, CGAffineTransformRotate(CGAffineTransformIdentity, M_PI)),
                     -10, -5));
    // The worked example of the image view: scale 2, quarter turn, then move by the pane width.
    CGAffineTransform view = CGAffineTransformMakeScale(2, 2);
    // The point goes (10, 5) to (20, 10), then (-10, 20), and the move by 100 makes it (90, 20).
    // Pi rounded to float is off by about 1e-7, which is why the checks on q allow 1e-5.
    view = CGAffineTransformConcat(view, CGAffineTransformMakeRotation(float(M_PI) / 2));
    view = CGAffineTransformConcat(view, CGAffineTransformMakeTranslation(100, 0));
    CGPoint q = CGPointApplyAffineTransform(p, view);
    EXPECT_NEAR(q.x, 90, 1e-5);
    EXPECT_NEAR(q.y, 20, 1e-5);
    // The inverse undoes the same slightly inexact matrix, so the float error cancels and the
    // tighter 1e-9 holds.
    CGPoint back = CGPointApplyAffineTransform(q, CGAffineTransformInvert(view));
    EXPECT_NEAR(back.x, 10, 1e-9);
    EXPECT_NEAR(back.y, 5, 1e-9);
    // A singular transform cannot be inverted and comes back unchanged.
    CGAffineTransform flat = CGAffineTransformMakeScale(0, 1);
    EXPECT_TRUE(CGAffineTransformEqualToTransform(CGAffineTransformInvert(flat), flat));
    // Scales of 2 and 0.5 and moves of 90 and -45 have exact binary values, so no rounding keeps
    // the product from being the identity.
    EXPECT_TRUE(CGAffineTransformIsIdentity(CGAffineTransformConcat(scaleThenMove, CGAffineTransformInvert(scaleThenMove))));
    // A size has no position, so the translation must leave it alone.
    CGSize s = CGSizeApplyAffineTransform(CGSizeMake(3, 4), CGAffineTransformMakeTranslation(100, 100));
    EXPECT_EQ(s.width, 3);
    EXPECT_EQ(s.height, 4);
}

} // namespace

// C linkage keeps the name unmangled, so it links to a definition compiled as C.
extern "C" int quartz_c_caller_draws(void);

TEST(Headers, CompileAsCAndDrawFromC) { EXPECT_EQ(quartz_c_caller_draws(), 1); }
