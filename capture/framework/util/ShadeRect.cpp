/*
 * Draws a linear grey ramp by giving Quartz a callback that computes the colour at each point
 * along an axis, then painting the resulting shading clipped to the rectangle.
 */
#include "capture/framework/util/ShadeRect.h"

namespace {

struct Grey {
    CGFloat start, range;
};

// Quartz passes a position from 0 to 1. With start 0.8 and end 0.2 the range is -0.6, so the
// midpoint gives 0.8 - 0.3 = 0.5 in all three colour channels, fully opaque.
void GrayscaleGradientEvaluate(void* info, const CGFloat* in, CGFloat* out) {
    const auto* g = static_cast<const Grey*>(info);
    CGFloat v = g->start + in[0] * g->range;
    out[0] = out[1] = out[2] = v;
    out[3] = 1;
}

} // namespace

void ShadeRect(float startGrey, float endGrey, CGRect rect, CGContextRef context, bool horizontal) {
    // The function keeps only the address of this local and has no release callback, so it must
    // not be used after this call returns.
    Grey grey{startGrey, CGFloat(endGrey) - startGrey};
    const CGFloat domain[2] = {0, 1};
    const CGFloat range[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    CGFunctionCallbacks callbacks{0, GrayscaleGradientEvaluate, nullptr};
    CGFunctionRef function = CGFunctionCreate(&grey, 1, domain, 4, range, &callbacks);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGPoint end = horizontal ? CGPointMake(CGRectGetMaxX(rect), CGRectGetMinY(rect))
                             : CGPointMake(CGRectGetMinX(rect), CGRectGetMaxY(rect));
    CGShadingRef shading = CGShadingCreateAxial(space, rect.origin, end, function, false, false);
    // Clipping narrows the context for all later drawing, so it is confined between save and
    // restore.
    CGContextSaveGState(context);
    CGContextClipToRect(context, rect);
    CGContextDrawShading(context, shading);
    CGContextRestoreGState(context);
    CGShadingRelease(shading);
    CGColorSpaceRelease(space);
    CGFunctionRelease(function);
}
