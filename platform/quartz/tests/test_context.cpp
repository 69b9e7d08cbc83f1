#include <cmath>
#include <vector>

#include "QuartzTestSupport.h"

using qtest::pixelIs;
using qtest::px;

namespace {

class Context : public qtest::LeakCheck {
protected:
    // A 20 × 20 view context (y down) on white.
    CGContextRef view(size_t w = 20, size_t h = 20) {
        CGContextRef c = QuartzStandInCreateImageContext(w, h, true);
        CGContextSetGrayFillColor(c, 1, 1);
        CGContextFillRect(c, CGRectMake(0, 0, double(w), double(h)));
        return c;
    }
};

TEST_F(Context, RectFillWithAlphaBlendsOverTheBackground) {
    CGContextRef c = view();
    CGContextSetRGBFillColor(c, 1, 0, 0, 0.5);
    CGContextFillRect(c, CGRectMake(5, 5, 10, 10));
    EXPECT_TRUE(pixelIs(c, 10, 10, 255, 128, 128));
    EXPECT_TRUE(pixelIs(c, 4, 10, 255, 255, 255));
    EXPECT_TRUE(pixelIs(c, 15, 10, 255, 255, 255));  // the max edge is outside
    // The context's alpha multiplies the colour's; grey colours too.
    CGContextSetAlpha(c, 0.5);
    CGContextSetGrayFillColor(c, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 4, 4));
    EXPECT_TRUE(pixelIs(c, 1, 1, 128, 128, 128));
    // Clearing makes pixels transparent.
    CGContextClearRect(c, CGRectMake(18, 18, 2, 2));
    EXPECT_TRUE(pixelIs(c, 19, 19, 0, 0, 0, 0, 0));
    // Stroking a rect with width 2 covers one pixel each side of the edge.
    CGContextSetAlpha(c, 1);
    CGContextSetRGBStrokeColor(c, 0, 0, 1, 1);
    CGContextStrokeRectWithWidth(c, CGRectMake(2, 2, 16, 16), 2);
    EXPECT_TRUE(pixelIs(c, 1, 10, 0, 0, 255));
    EXPECT_TRUE(pixelIs(c, 2, 10, 0, 0, 255));
    EXPECT_TRUE(pixelIs(c, 3, 10, 255, 255, 255));
    CGContextRelease(c);
}

TEST_F(Context, EvenOddAndWindingFillsOfNestedRects) {
    for (bool eo : {false, true}) {
        CGContextRef c = view();
        CGContextSetGrayFillColor(c, 0, 1);
        CGContextBeginPath(c);
        CGContextAddRect(c, CGRectMake(2, 2, 16, 16));
        CGContextAddRect(c, CGRectMake(6, 6, 8, 8));
        if (eo)
            CGContextEOFillPath(c);
        else
            CGContextFillPath(c);
        EXPECT_TRUE(pixelIs(c, 3, 3, 0, 0, 0)) << (eo ? "even-odd" : "winding");
        int centre = eo ? 255 : 0;
        EXPECT_TRUE(pixelIs(c, 10, 10, centre, centre, centre)) << (eo ? "even-odd" : "winding");
        EXPECT_TRUE(CGContextIsPathEmpty(c)) << "filling consumes the path";
        CGContextRelease(c);
    }
    // The same through a path object and the drawing mode, and the point test agrees.
    CGMutablePathRef p = CGPathCreateMutable();
    CGPathAddRect(p, nullptr, CGRectMake(2, 2, 16, 16));
    CGPathAddRect(p, nullptr, CGRectMake(6, 6, 8, 8));
    EXPECT_TRUE(CGPathContainsPoint(p, nullptr, CGPointMake(10, 10), false));
    EXPECT_FALSE(CGPathContainsPoint(p, nullptr, CGPointMake(10, 10), true));
    EXPECT_TRUE(CGPathContainsPoint(p, nullptr, CGPointMake(3, 3), true));
    CGAffineTransform shift = CGAffineTransformMakeTranslation(100, 0);
    EXPECT_TRUE(CGPathContainsPoint(p, &shift, CGPointMake(103, 3), true));
    EXPECT_FALSE(CGPathContainsPoint(p, &shift, CGPointMake(3, 3), true));
    CGContextRef c = view();
    CGContextSetGrayFillColor(c, 0, 1);
    CGContextAddPath(c, p);
    CGContextDrawPath(c, kCGPathEOFill);
    EXPECT_TRUE(pixelIs(c, 10, 10, 255, 255, 255));
    EXPECT_TRUE(pixelIs(c, 3, 3, 0, 0, 0));
    CGPathRelease(p);
    CGContextRelease(c);
}

TEST_F(Context, CtmFlipBetweenYDownAndYUp) {
    // A view context has its origin top-left, a bitmap context bottom-left; flipping the CTM of a
    // view by (translate H, scale y −1) gives the bitmap's orientation.
    CGContextRef down = QuartzStandInCreateImageContext(8, 8, true);
    CGContextRef up = QuartzStandInCreateImageContext(8, 8, false);
    CGContextRef flippedDown = QuartzStandInCreateImageContext(8, 8, true);
    CGContextTranslateCTM(flippedDown, 0, 8);
    CGContextScaleCTM(flippedDown, 1, -1);
    for (CGContextRef c : {down, up, flippedDown}) {
        CGContextSetRGBFillColor(c, 0, 1, 0, 1);
        CGContextFillRect(c, CGRectMake(0, 0, 2, 2));
    }
    EXPECT_TRUE(pixelIs(down, 0, 0, 0, 255, 0));
    EXPECT_TRUE(pixelIs(down, 0, 7, 0, 0, 0, 0, 0));
    EXPECT_TRUE(pixelIs(up, 0, 7, 0, 255, 0));
    EXPECT_TRUE(pixelIs(up, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(pixelIs(flippedDown, 1, 6, 0, 255, 0));
    EXPECT_TRUE(pixelIs(flippedDown, 1, 1, 0, 0, 0, 0, 0));
    // The CTM is reported against the context's own base space.
    EXPECT_TRUE(CGAffineTransformIsIdentity(CGContextGetCTM(up)));
    CGAffineTransform t = CGContextGetCTM(flippedDown);
    EXPECT_TRUE(CGAffineTransformEqualToTransform(t, CGAffineTransformMake(1, 0, 0, -1, 0, 8)));
    // Steps act in user space: translate, then scale, then a quarter turn, then a concatenation.
    CGContextTranslateCTM(up, 3, 1);
    CGContextScaleCTM(up, 2, 2);
    CGContextRotateCTM(up, M_PI / 2);
    CGContextConcatCTM(up, CGAffineTransformMakeTranslation(1, 0));
    CGPoint mapped = CGPointApplyAffineTransform(CGPointMake(1, 0), CGContextGetCTM(up));
    EXPECT_NEAR(mapped.x, 3, 1e-9);  // (1,0) → (2,0) → rotated (0,2) → ×2 (0,4) → +(3,1)
    EXPECT_NEAR(mapped.y, 5, 1e-9);
    // Restoring the state brings the CTM back.
    CGContextSaveGState(down);
    CGContextScaleCTM(down, 3, 3);
    CGContextRestoreGState(down);
    EXPECT_TRUE(CGAffineTransformIsIdentity(CGContextGetCTM(down)));
    for (CGContextRef c : {down, up, flippedDown})
        CGContextRelease(c);
}

TEST_F(Context, ClipToRectAndToPathUntilRestore) {
    CGContextRef c = view();
    CGContextSaveGState(c);
    CGContextClipToRect(c, CGRectMake(5, 5, 5, 5));
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 20, 20));
    EXPECT_TRUE(pixelIs(c, 7, 7, 255, 0, 0));
    EXPECT_TRUE(pixelIs(c, 4, 7, 255, 255, 255));
    EXPECT_TRUE(pixelIs(c, 10, 7, 255, 255, 255));
    CGRect box = CGContextGetClipBoundingBox(c);
    EXPECT_EQ(box.origin.x, 5);
    EXPECT_EQ(box.size.width, 5);
    CGContextRestoreGState(c);
    // Even-odd clip to a ring: the hole stays untouched.
    CGContextSaveGState(c);
    CGContextAddRect(c, CGRectMake(10, 10, 10, 10));
    CGContextAddRect(c, CGRectMake(13, 13, 4, 4));
    CGContextEOClip(c);
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 20, 20));
    CGContextRestoreGState(c);
    EXPECT_TRUE(pixelIs(c, 11, 11, 0, 0, 255));
    EXPECT_TRUE(pixelIs(c, 15, 15, 255, 255, 255));
    // After the restore the whole context paints again, and the rect call kept the path it found.
    CGContextMoveToPoint(c, 0, 0);
    CGContextAddLineToPoint(c, 3, 0);
    CGContextAddLineToPoint(c, 0, 3);
    CGContextClosePath(c);
    CGContextSetGrayFillColor(c, 0, 1);
    CGContextFillRect(c, CGRectMake(18, 0, 2, 2));
    EXPECT_FALSE(CGContextIsPathEmpty(c));
    CGContextFillPath(c);
    EXPECT_TRUE(pixelIs(c, 19, 1, 0, 0, 0));
    EXPECT_TRUE(pixelIs(c, 0, 0, 0, 0, 0));
    CGContextRelease(c);
}

struct Ramp {
    int calls = 0;
    double minIn = 1e9, maxIn = -1e9;
};
void redToBlue(void* info, const CGFloat* in, CGFloat* out) {
    auto* r = static_cast<Ramp*>(info);
    ++r->calls;
    r->minIn = std::fmin(r->minIn, in[0]);
    r->maxIn = std::fmax(r->maxIn, in[0]);
    out[0] = 1 - in[0];
    out[1] = 0;
    out[2] = in[0];
    out[3] = 1;
}

TEST_F(Context, AxialShadingEndsAndExtension) {
    Ramp ramp;
    static const CGFunctionCallbacks callbacks = {0, redToBlue, nullptr};
    const CGFloat domain[2] = {0, 1}, range[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    CGFunctionRef f = CGFunctionCreate(&ramp, 1, domain, 4, range, &callbacks);
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    struct Case {
        bool extendStart, extendEnd;
        bool paintsBefore, paintsAfter;
    } cases[] = {{false, false, false, false}, {true, true, true, true}, {true, false, true, false},
                 {false, true, false, true}};
    for (const auto& k : cases) {
        CGShadingRef s = CGShadingCreateAxial(rgb, CGPointMake(20, 0), CGPointMake(80, 0), f, k.extendStart,
                                              k.extendEnd);
        CGContextRef c = view(100, 4);
        CGContextDrawShading(c, s);
        SCOPED_TRACE(::testing::Message() << "extend " << k.extendStart << k.extendEnd);
        EXPECT_TRUE(pixelIs(c, 20, 1, 254, 0, 1, 255, 3));  // the start colour at the start
        EXPECT_TRUE(pixelIs(c, 79, 1, 1, 0, 254, 255, 3));  // the end colour at the end
        EXPECT_TRUE(pixelIs(c, 50, 1, 125, 0, 130, 255, 2));
        if (k.paintsBefore)
            EXPECT_TRUE(pixelIs(c, 5, 1, 255, 0, 0));
        else
            EXPECT_TRUE(pixelIs(c, 5, 1, 255, 255, 255)) << "nothing before the start";
        if (k.paintsAfter)
            EXPECT_TRUE(pixelIs(c, 95, 1, 0, 0, 255));
        else
            EXPECT_TRUE(pixelIs(c, 95, 1, 255, 255, 255)) << "nothing after the end";
        CGContextRelease(c);
        CGShadingRelease(s);
    }
    EXPECT_GT(ramp.calls, 0);
    EXPECT_EQ(ramp.minIn, 0);
    EXPECT_EQ(ramp.maxIn, 1);
    // A shading is cut by the clip, the way the grey gradient helper fills one rectangle.
    CGShadingRef s = CGShadingCreateAxial(rgb, CGPointMake(0, 0), CGPointMake(0, 20), f, true, true);
    CGContextRef c = view();
    CGContextSaveGState(c);
    CGContextClipToRect(c, CGRectMake(5, 0, 5, 20));
    CGContextDrawShading(c, s);
    CGContextRestoreGState(c);
    EXPECT_TRUE(pixelIs(c, 7, 0, 249, 0, 6, 255, 3));
    EXPECT_TRUE(pixelIs(c, 7, 19, 6, 0, 249, 255, 3));
    EXPECT_TRUE(pixelIs(c, 12, 10, 255, 255, 255));
    CGContextRelease(c);
    CGShadingRelease(s);
    CGColorSpaceRelease(rgb);
    CGFunctionRelease(f);
}

TEST_F(Context, ShadowFallsBelowRightInBothOrientations) {
    // Offset (3, −3) is 3 right and 3 down on the screen, in a view and in a bitmap-style context.
    for (bool flipped : {true, false}) {
        CGContextRef c = QuartzStandInCreateImageContext(20, 20, flipped);
        CGContextSetGrayFillColor(c, 1, 1);
        CGContextFillRect(c, CGRectMake(0, 0, 20, 20));
        CGContextSetShadow(c, CGSizeMake(3, -3), 0);
        CGContextSetRGBFillColor(c, 1, 0, 0, 1);
        // Top-left on screen: view y 2, bitmap y 20 − 2 − 6.
        CGContextFillRect(c, CGRectMake(2, flipped ? 2 : 12, 6, 6));
        SCOPED_TRACE(flipped ? "view" : "bitmap");
        EXPECT_TRUE(pixelIs(c, 4, 4, 255, 0, 0));
        EXPECT_TRUE(pixelIs(c, 10, 10, 170, 170, 170));  // black at 1/3 over white
        EXPECT_TRUE(pixelIs(c, 6, 9, 170, 170, 170));
        EXPECT_TRUE(pixelIs(c, 4, 9, 255, 255, 255));
        EXPECT_TRUE(pixelIs(c, 1, 9, 255, 255, 255));
        EXPECT_TRUE(pixelIs(c, 12, 12, 255, 255, 255));
        CGContextRelease(c);
    }
    // A blur softens the edge: darker inside the shadow than at its rim, none far away.
    CGContextRef c = view(40, 40);
    CGColorRef black = CGColorCreateGenericGray(0, 1);
    CGContextSetShadowWithColor(c, CGSizeMake(0, 0), 6, black);
    CGContextSetGrayFillColor(c, 1, 1);
    CGContextFillRect(c, CGRectMake(10, 10, 20, 20));
    int rim = px(c, 8, 20).r, near = px(c, 9, 20).r, far = px(c, 0, 20).r;
    EXPECT_LT(near, rim);
    EXPECT_LT(rim, 255);
    EXPECT_EQ(far, 255);
    CGColorRelease(black);
    CGContextRelease(c);
}

TEST_F(Context, AntialiasOffGivesHardEdges) {
    for (bool aa : {true, false}) {
        CGContextRef c = view();
        CGContextSetShouldAntialias(c, aa);
        CGContextSetGrayFillColor(c, 0, 1);
        CGContextFillRect(c, CGRectMake(2.5, 2.5, 5, 5));
        int edge = px(c, 2, 5).r;
        if (aa)
            EXPECT_NEAR(edge, 128, 2) << "half covered";
        else
            EXPECT_TRUE(edge == 0 || edge == 255) << edge;
        CGContextRelease(c);
    }
}

TEST_F(Context, BlendModesCombineWithWhatIsBelow) {
    struct Case {
        CGBlendMode mode;
        int expected;  // grey 0.5 painted over grey 0.5
    } cases[] = {{kCGBlendModeNormal, 128}, {kCGBlendModeScreen, 191}, {kCGBlendModeMultiply, 64},
                 {kCGBlendModeCopy, 128}};
    for (const auto& k : cases) {
        CGContextRef c = view(2, 2);
        CGContextSetGrayFillColor(c, 0.5, 1);
        CGContextFillRect(c, CGRectMake(0, 0, 2, 2));
        CGContextSaveGState(c);
        CGContextSetBlendMode(c, k.mode);
        CGContextFillRect(c, CGRectMake(0, 0, 1, 2));
        CGContextRestoreGState(c);
        CGContextFillRect(c, CGRectMake(1, 0, 1, 2));  // back to normal after the restore
        EXPECT_TRUE(pixelIs(c, 0, 0, k.expected, k.expected, k.expected, 255, 2)) << "mode " << k.mode;
        EXPECT_TRUE(pixelIs(c, 1, 0, 128, 128, 128)) << "mode " << k.mode;
        CGContextRelease(c);
    }
}

TEST_F(Context, PathsArcsCurvesAndDashes) {
    CGContextRef c = view(40, 40);
    CGContextSetGrayFillColor(c, 0, 1);
    CGContextAddArc(c, 20, 20, 10, 0, 2 * M_PI, 0);
    CGContextFillPath(c);
    EXPECT_TRUE(pixelIs(c, 20, 20, 0, 0, 0));
    EXPECT_TRUE(pixelIs(c, 20, 12, 0, 0, 0));
    EXPECT_TRUE(pixelIs(c, 11, 11, 255, 255, 255));  // outside the circle, inside its box
    // A half arc from 0 to π runs through +y (downwards in a view) when clockwise is 0.
    CGContextRef half = view(40, 40);
    CGContextSetGrayFillColor(half, 0, 1);
    CGContextAddArc(half, 20, 20, 10, 0, M_PI, 0);
    CGContextClosePath(half);
    CGContextFillPath(half);
    EXPECT_TRUE(pixelIs(half, 20, 25, 0, 0, 0));
    EXPECT_TRUE(pixelIs(half, 20, 15, 255, 255, 255));
    CGContextRelease(half);
    // A dashed line 3 on, 3 off.
    CGContextRef d = view(20, 4);
    const CGFloat dash[2] = {3, 3};
    CGContextSetLineDash(d, 0, dash, 2);
    CGContextSetLineWidth(d, 2);
    CGContextSetGrayStrokeColor(d, 0, 1);
    CGContextMoveToPoint(d, 0, 2);
    CGContextAddLineToPoint(d, 20, 2);
    CGContextStrokePath(d);
    EXPECT_TRUE(pixelIs(d, 1, 2, 0, 0, 0));
    EXPECT_TRUE(pixelIs(d, 4, 2, 255, 255, 255));
    EXPECT_TRUE(pixelIs(d, 7, 2, 0, 0, 0));
    CGContextRelease(d);
    // A curve and the path's box.
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, 0, 0);
    CGContextAddCurveToPoint(c, 10, 0, 10, 10, 0, 10);
    CGRect box = CGContextGetPathBoundingBox(c);
    EXPECT_NEAR(box.size.height, 10, 1e-6);
    EXPECT_NEAR(box.size.width, 10, 1e-6) << "control points count";
    CGContextRelease(c);
}

TEST_F(Context, BadInputLeavesTheContextWorking) {
    CGContextRef c = view();
    CGContextSetGrayFillColor(c, 0, 1);
    // A singular CTM paints nothing until the state is restored.
    CGContextSaveGState(c);
    CGContextScaleCTM(c, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 20, 20));
    CGContextTranslateCTM(c, NAN, 0);
    CGContextRestoreGState(c);
    EXPECT_TRUE(pixelIs(c, 10, 10, 255, 255, 255));
    // Non-finite points, negative widths and a broken dash are ignored.
    CGContextMoveToPoint(c, NAN, 1);
    CGContextAddLineToPoint(c, INFINITY, 1);
    CGContextSetLineWidth(c, -3);
    const CGFloat bad[2] = {-1, 2};
    CGContextSetLineDash(c, 0, bad, 2);
    CGContextRestoreGState(c);  // unmatched
    CGContextFillRect(c, CGRectMake(0, 0, 5, 5));
    CGContextDrawImage(c, CGRectMake(0, 0, 5, 5), nullptr);
    CGContextDrawShading(c, nullptr);
    EXPECT_TRUE(pixelIs(c, 2, 2, 0, 0, 0));
    EXPECT_EQ(cairo_status(QuartzStandInGetCairo(c)), CAIRO_STATUS_SUCCESS);
    // NULL contexts are ignored.
    CGContextFillRect(nullptr, CGRectMake(0, 0, 1, 1));
    CGContextSaveGState(nullptr);
    EXPECT_EQ(QuartzStandInCreateImageContext(0, 10, true), nullptr);
    EXPECT_EQ(QuartzStandInCreateContextForCairo(nullptr, true), nullptr);
    CGContextRelease(c);
}

TEST_F(Context, WrapsAnExistingCairoContext) {
    // The window code hands over a cairo_t already moved to a view's origin.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 30, 30);
    cairo_t* cr = cairo_create(s);
    cairo_translate(cr, 10, 10);
    cairo_set_line_width(cr, 7);
    CGContextRef c = QuartzStandInCreateContextForCairo(cr, true);
    EXPECT_TRUE(CGAffineTransformIsIdentity(CGContextGetCTM(c)));
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 5, 5));
    EXPECT_TRUE(pixelIs(c, 12, 12, 0, 0, 255));
    EXPECT_TRUE(pixelIs(c, 8, 8, 0, 0, 0, 0, 0));
    EXPECT_TRUE(QuartzStandInIsFlipped(c));
    // Unbalanced state changes do not outlive the context.
    CGContextSaveGState(c);
    CGContextScaleCTM(c, 2, 2);
    CGContextSetLineWidth(c, 1);
    CGContextClipToRect(c, CGRectMake(0, 0, 1, 1));
    CGContextMoveToPoint(c, 1, 1);
    CGContextRelease(c);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    EXPECT_EQ(m.xx, 1);
    EXPECT_EQ(m.x0, 10);
    EXPECT_EQ(cairo_get_line_width(cr), 7);
    EXPECT_FALSE(cairo_has_current_point(cr));
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    EXPECT_EQ(x1 - x0, 30);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

} // namespace
