/*
 * Compares the float and ARGB histograms with counts worked out by hand. Each test builds its
 * pixels in a vector, describes them with a buffer that points into that vector, and compares the
 * table afterwards. Where a table starts with a nonzero fill, the fill shows whether the call
 * cleared it, or left it alone when refused. The last test calls a function compiled as C.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/vimage/vImage.h"

namespace {

// The buffer borrows the vector's storage, so the vector must outlive it and not be resized. Rows
// are packed, and width must not be zero because it divides the size.
vImage_Buffer planar(std::vector<float>& v, size_t width) {
    return vImage_Buffer{v.data(), v.size() / width, width, width * sizeof(float)};
}

TEST(HistogramPlanarF, HandComputedBinsOverUnitRange) {
    struct Case {
        float v;
        long bin;  // -1: not counted
    };
    // The bin is floor(v * 256) cut to 0..255: 0.999 gives 255.74 and so 255, while 1.0 gives 256
    // and is pulled back to 255. Infinities are cut the same way.
    const Case cases[] = {{-0.5f, 0},   {0.0f, 0},   {0.5f, 128}, {1.0f, 255}, {2.0f, 255},
                          {0.25f, 64},  {0.999f, 255}, {1.0f / 256, 1}, {std::nanf(""), -1},
                          {-std::numeric_limits<float>::infinity(), 0},
                          {std::numeric_limits<float>::infinity(), 255}};
    for (const Case& c : cases) {
        std::vector<float> px{c.v};
        vImage_Buffer b = planar(px, 1);
        // Starting at 99 makes the comparison fail unless the call clears the table before
        // counting.
        std::vector<vImagePixelCount> h(256, 99);
        ASSERT_EQ(vImageHistogramCalculation_PlanarF(&b, h.data(), 256, 0.0f, 1.0f, kvImageNoFlags), kvImageNoError);
        for (long i = 0; i < 256; ++i)
            EXPECT_EQ(h[i], i == c.bin ? 1u : 0u) << "value " << c.v << " bin " << i;
    }
}

TEST(HistogramPlanarF, RowsWithPaddingAndAllValues) {
    // Two rows of three samples, rows five floats apart; the padding holds values that must not count.
    std::vector<float> px{-0.5f, 0.0f, 0.5f, 7.f, 7.f, 1.0f, 2.0f, std::nanf(""), 7.f, 7.f};
    vImage_Buffer b{px.data(), 2, 3, 5 * sizeof(float)};
    std::vector<vImagePixelCount> h(256);
    ASSERT_EQ(vImageHistogramCalculation_PlanarF(&b, h.data(), 256, 0.0f, 1.0f, kvImageDoNotTile), kvImageNoError);
    EXPECT_EQ(h[0], 2u);
    EXPECT_EQ(h[128], 1u);
    EXPECT_EQ(h[255], 2u);
    vImagePixelCount total = 0;
    for (auto n : h)
        total += n;
    // Six samples lie in the region and the NaN is skipped, which leaves five.
    EXPECT_EQ(total, 5u);
}

TEST(HistogramPlanarF, BadArgumentsLeaveTheTable) {
    std::vector<float> px{0.5f, 0.5f};
    vImage_Buffer b = planar(px, 2);
    std::vector<vImagePixelCount> h(256, 7);
    EXPECT_EQ(vImageHistogramCalculation_PlanarF(nullptr, h.data(), 256, 0, 1, 0), kvImageNullPointerArgument);
    EXPECT_EQ(vImageHistogramCalculation_PlanarF(&b, nullptr, 256, 0, 1, 0), kvImageNullPointerArgument);
    EXPECT_EQ(vImageHistogramCalculation_PlanarF(&b, h.data(), 0, 0, 1, 0), kvImageInvalidParameter);
    EXPECT_EQ(vImageHistogramCalculation_PlanarF(&b, h.data(), 256, 1, 1, 0), kvImageInvalidParameter);
    EXPECT_EQ(vImageHistogramCalculation_PlanarF(&b, h.data(), 256, 0, std::nanf(""), 0), kvImageInvalidParameter);
    EXPECT_EQ(vImageHistogramCalculation_PlanarF(&b, h.data(), 256, 0, 1, 1u << 20), kvImageUnknownFlagsBit);
    // Two floats need 8 bytes but a row has 4, so the row length is refused even though the width
    // matches.
    vImage_Buffer shortRows{px.data(), 2, 2, sizeof(float)};
    EXPECT_EQ(vImageHistogramCalculation_PlanarF(&shortRows, h.data(), 256, 0, 1, 0),
              kvImageRoiLargerThanInputBuffer);
    // The sevens survive because the argument checks come before the table is cleared.
    for (auto n : h)
        EXPECT_EQ(n, 7u);
}

TEST(HistogramARGB8888, SmallImageCountsEachChannel) {
    // 2 x 2 pixels A R G B, the second row after two bytes of padding.
    std::vector<unsigned char> px{255, 10, 20, 30, 255, 10, 21, 0, 0xEE, 0xEE,
                                  128, 0, 20, 30, 255, 10, 20, 30, 0xEE, 0xEE};
    vImage_Buffer b{px.data(), 2, 2, 10};
    std::vector<vImagePixelCount> t[4];
    vImagePixelCount* h[4];
    for (int c = 0; c < 4; ++c) {
        t[c].assign(256, 5);
        h[c] = t[c].data();
    }
    ASSERT_EQ(vImageHistogramCalculation_ARGB8888(&b, h, kvImageNoFlags), kvImageNoError);
    // Comparing the whole table also catches stray counts and leftovers of the initial 5.
    auto expectOnly = [&](int c, std::vector<std::pair<int, vImagePixelCount>> bins) {
        std::vector<vImagePixelCount> want(256, 0);
        for (auto [i, n] : bins)
            want[i] = n;
        EXPECT_EQ(t[c], want) << "channel " << c;
    };
    expectOnly(0, {{255, 3}, {128, 1}});
    expectOnly(1, {{10, 3}, {0, 1}});
    expectOnly(2, {{20, 3}, {21, 1}});
    expectOnly(3, {{30, 3}, {0, 1}});
    h[2] = nullptr;
    EXPECT_EQ(vImageHistogramCalculation_ARGB8888(&b, h, 0), kvImageNullPointerArgument);
}

} // namespace

// C linkage is needed for the name to match the function compiled as C.
extern "C" int vimage_c_caller_counts(void);
TEST(VImageHeader, CompilesAndWorksFromC) {
    EXPECT_EQ(vimage_c_caller_counts(), 1);
}
