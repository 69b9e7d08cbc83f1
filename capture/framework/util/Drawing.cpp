/*
 * Fills a rectangle with a linear grey gradient through a Quartz axial shading, which calls the
 * evaluate function for the colour at positions between start and end.
 */
#include "capture/framework/util/Drawing.h"

#include "platform/quartz/CGColor.h"
#include "platform/quartz/CGShading.h"

void GrayscaleGradientEvaluate(void* info, const CGFloat* in, CGFloat* out) {
    const auto* grey = static_cast<const float*>(info);
    // For a gradient from 0.8 to 0.5 the pair is {0.8, -0.3}, so t = 0.5 gives 0.8 - 0.15 = 0.65.
    const float v = grey[0] + static_cast<float>(in[0]) * grey[1];
    out[0] = v;
    out[1] = v;
    out[2] = v;
    out[3] = 1;
}

void ShadeRect(float startGrey, float endGrey, CGRect rect, CGContextRef context, Boolean horizontal) {
    if (!context)
        return;
    // The function refers to this local array through its info pointer, so it must not be used
    // once ShadeRect has returned.
    float grey[2] = {startGrey, endGrey - startGrey};
    static const CGFloat kDomain[2] = {0, 1};
    static const CGFloat kRange[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    static const CGFunctionCallbacks kCallbacks = {0, GrayscaleGradientEvaluate, nullptr};

    CGContextSaveGState(context);
    // An axial shading spreads without limit across its axis, so the clip is what confines it to
    // the rectangle.
    CGContextClipToRect(context, rect);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGFunctionRef function = CGFunctionCreate(grey, 1, kDomain, 4, kRange, &kCallbacks);
    const CGPoint start = CGPointMake(CGRectGetMinX(rect), CGRectGetMinY(rect));
    const CGPoint end = horizontal ? CGPointMake(CGRectGetMaxX(rect), CGRectGetMinY(rect))
                                   : CGPointMake(CGRectGetMinX(rect), CGRectGetMaxY(rect));
    CGShadingRef shading = CGShadingCreateAxial(space, start, end, function, false, false);
    if (shading) {
        CGContextDrawShading(context, shading);
        CGShadingRelease(shading);
    }
    if (function)
        CGFunctionRelease(function);
    CGColorSpaceRelease(space);
    CGContextRestoreGState(context);
}
