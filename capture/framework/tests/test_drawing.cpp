#include "UtilFixture.h"
#include "capture/framework/util/Drawing.h"
#include "platform/quartz/CGColor.h"
#include "platform/quartz/CGImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Drawing = Utilities;

// The grey of a pixel of a 32-bit premultiplied-first bitmap (alpha 255 here).
int greyAt(const std::vector<uint32_t>& pixels, int width, int x, int y) {
    return int(pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFF);
}
int alphaAt(const std::vector<uint32_t>& pixels, int width, int x, int y) {
    return int(pixels[size_t(y) * size_t(width) + size_t(x)] >> 24);
}

TEST_F(Drawing, ShadeRectRunsFromStartToEndGreyInsideTheRectangleOnly) {
    constexpr int kW = 64, kH = 48;
    const CGRect rect = CGRectMake(8, 4, 40, 32);
    const struct {
        bool horizontal;
        float start, end;
    } cases[] = {{false, 0.0f, 1.0f}, {true, 0.0f, 1.0f}, {false, 0.8f, 0.2f}, {true, 0.25f, 0.75f}};
    for (const auto& c : cases) {
        std::vector<uint32_t> pixels(kW * kH, 0);
        CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
        CGContextRef context = CGBitmapContextCreate(pixels.data(), kW, kH, 8, kW * 4, space,
                                                     kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
        CGColorSpaceRelease(space);
        ASSERT_NE(context, nullptr);
        // y down from the top row, as the views' contexts are.
        CGContextTranslateCTM(context, 0, kH);
        CGContextScaleCTM(context, 1, -1);
        CGContextSetRGBFillColor(context, 1, 0, 0, 1);
        const CGRect clipBefore = CGContextGetClipBoundingBox(context);

        ShadeRect(c.start, c.end, rect, context, c.horizontal);

        // The state is as before: the clip is whole and the red fill colour is still set.
        const CGRect clipAfter = CGContextGetClipBoundingBox(context);
        EXPECT_TRUE(CGRectEqualToRect(clipBefore, clipAfter));
        CGContextFillRect(context, CGRectMake(0, 0, 1, 1));
        CGContextFlush(context);
        CGContextRelease(context);
        EXPECT_EQ(pixels[0], 0xFFFF0000u);

        // Probes one pixel in from the start and the end of the axis, against start + t * (end - start).
        const int x0 = 8, y0 = 4, x1 = 47, y1 = 35;
        auto expected = [&](double t) { return int(std::lround(255.0 * (c.start + t * (c.end - c.start)))); };
        const int along = c.horizontal ? 40 : 32;
        const double tFirst = 0.5 / along, tLast = 1.0 - 0.5 / along;
        const int sx = c.horizontal ? x0 : 20, sy = c.horizontal ? 16 : y0;
        const int ex = c.horizontal ? x1 : 20, ey = c.horizontal ? 16 : y1;
        EXPECT_NEAR(greyAt(pixels, kW, sx, sy), expected(tFirst), 3) << c.horizontal << " start";
        EXPECT_NEAR(greyAt(pixels, kW, ex, ey), expected(tLast), 3) << c.horizontal << " end";
        // Across the axis the grey does not change.
        if (c.horizontal)
            EXPECT_EQ(greyAt(pixels, kW, 30, y0), greyAt(pixels, kW, 30, y1));
        else
            EXPECT_EQ(greyAt(pixels, kW, x0, 20), greyAt(pixels, kW, x1, 20));
        EXPECT_EQ(alphaAt(pixels, kW, 30, 20), 255);

        // Nothing outside the rectangle (pixel 0 is the red probe).
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool inside = x >= 8 && x < 48 && y >= 4 && y < 36;
                if (!inside && (x || y)) {
                    ASSERT_EQ(pixels[size_t(y) * kW + size_t(x)], 0u) << x << "," << y;
                }
            }
    }
}

TEST_F(Drawing, TheGradientFunctionIsLinearWithOpaqueAlpha) {
    float grey[2] = {0.2f, 0.6f};
    for (CGFloat t : {0.0, 0.5, 1.0}) {
        CGFloat out[4] = {-1, -1, -1, -1};
        GrayscaleGradientEvaluate(grey, &t, out);
        const float v = 0.2f + float(t) * 0.6f;
        EXPECT_FLOAT_EQ(float(out[0]), v);
        EXPECT_EQ(out[0], out[1]);
        EXPECT_EQ(out[1], out[2]);
        EXPECT_EQ(out[3], 1.0);
    }
}

} // namespace
