/*
 * Gives the Quartz tests pixel checks with readable failure messages, and a fixture that compares
 * the count of live objects before and after a test.
 */
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/quartz/CoreGraphics.h"
#include "platform/quartz/QuartzStandIn.h"

namespace qtest {

struct Px {
    int a, r, g, b;
};
inline Px px(CGContextRef c, size_t x, size_t y) {
    // Alpha is in the top byte, then red, green and blue: 0xFF0000FF is opaque blue.
    uint32_t v = QuartzStandInGetPixel(c, x, y);
    return {int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)};
}
inline std::string str(Px p) {
    std::ostringstream o;
    o << "(a " << p.a << ", r " << p.r << ", g " << p.g << ", b " << p.b << ")";
    return o.str();
}
// Whether device pixel (x, y) is (r, g, b, a) within tol levels.
inline ::testing::AssertionResult pixelIs(CGContextRef c, size_t x, size_t y, int r, int g, int b, int a = 255,
                                          int tol = 1) {
    Px p = px(c, x, y);
    // The tolerance applies to each channel separately, alpha included, and absorbs rounding in
    // blends.
    if (std::abs(p.r - r) <= tol && std::abs(p.g - g) <= tol && std::abs(p.b - b) <= tol && std::abs(p.a - a) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << str(p) << ", expected (a " << a
                                         << ", r " << r << ", g " << g << ", b " << b << ")";
}

// Every Quartz object made in a test is gone at its end.
class LeakCheck : public ::testing::Test {
protected:
    // A derived fixture that overrides SetUp must call this one, or the count is compared with 0.
    void SetUp() override { live_ = CFStandInLiveObjectCount(); }
    // Runs before the fixture's destructor, so objects released there still count as alive.
    void TearDown() override { EXPECT_EQ(CFStandInLiveObjectCount(), live_) << "objects left alive"; }

private:
    long live_ = 0;
};

} // namespace qtest
