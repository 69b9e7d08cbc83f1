/*
 * Checks how an image object sizes, keeps, copies and borrows its 16-bit buffer and its parallel
 * buffer of doubles. The element count is height times stride times planes, and both buffers are
 * indexed by that one count. The cases build small images, write known values and follow them
 * through copies and through conversion between the two buffers. The last case drives a single
 * pixel through the rounding and clamping back to 16 bits.
 */
#include "dravolinex/filters/TImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(TImage, ConstructionAndSizes) {
    TImage e;
    EXPECT_EQ(e.width, 1u);
    EXPECT_EQ(e.height, 1u);
    EXPECT_EQ(e.stride, 1u);
    EXPECT_EQ(e.planes, 1u);
    EXPECT_EQ(e.data, nullptr);
    EXPECT_EQ(e.doubleData, nullptr);

    TImage t(3, 2, 5, 2); // the width does not enter the count
    EXPECT_EQ(t.count, 20u);
    EXPECT_EQ(t.data, nullptr);
    t.SetImageParams(3, 2, 5, 2, true);
    ASSERT_NE(t.data, nullptr);
    ASSERT_NE(t.doubleData, nullptr);
    for (unsigned i = 0; i < t.count; ++i)
        EXPECT_EQ(t.data[i], 0);
    // 65536 rows of stride 65536 in 2 planes make 2^33 elements; the failure arrives as a thrown
    // int, not as a std::exception.
    EXPECT_THROW(t.SetImageParams(65536, 65536, 65536, 2, false), int); // a count beyond 32 bits
}

TEST(TImage, UnchangedParamsKeepBuffersAndContents) {
    TImage t;
    t.SetImageParams(4, 3, 4, 1, true);
    t.data[5] = 77;
    t.doubleData[5] = 1.5;
    unsigned short* d = t.data;
    double* dd = t.doubleData;
    t.SetImageParams(4, 3, 4, 1, true);
    EXPECT_EQ(t.data, d);
    EXPECT_EQ(t.doubleData, dd);
    EXPECT_EQ(t.data[5], 77);
    EXPECT_EQ(t.doubleData[5], 1.5);
    t.SetImageParams(4, 3, 5, 1, true); // a new stride: new, zeroed buffers
    EXPECT_EQ(t.count, 15u);
    EXPECT_EQ(t.data[5], 0);
}

TEST(TImage, CopiesAndBorrowedBuffers) {
    TImage a;
    a.SetImageParams(3, 2, 3, 1, true);
    for (unsigned i = 0; i < a.count; ++i)
        a.data[i] = static_cast<unsigned short>(10 + i);
    // The flag picks contents or zeros: pixel 4 is 10 + 4 = 14 in one and 0 in the other. The
    // doubles of a are not taken over.
    TImage copy(&a, true), zero(&a, false);
    EXPECT_EQ(copy.data[4], 14);
    EXPECT_EQ(zero.data[4], 0);
    EXPECT_EQ(copy.doubleData, nullptr);

    TImage other;
    other.SetImageParams(2, 2, 2, 1, true); // another count: nothing is copied
    other.data[0] = 5;
    // 4 elements against 6, so the 5 must survive.
    other.CopyFrom(&a, TImgShortBuffer);
    EXPECT_EQ(other.data[0], 5);
    // The target gets its double buffer before both buffers are copied into it.
    zero.CreateDoubleData();
    a.Short2Double();
    zero.CopyFrom(&a, TImgBothBuffers);
    EXPECT_EQ(zero.data[5], 15);
    EXPECT_EQ(zero.doubleData[5], 15.0);

    unsigned short own[6] = {1, 2, 3, 4, 5, 6};
    {
        TImage b(3, 2, 3, 1);
        b.SetData(own);
        EXPECT_TRUE(b.borrowed);
        b.CreateDoubleData();
        b.Short2Double();
        EXPECT_EQ(b.doubleData[5], 6.0);
        b.doubleData[0] = 9.4;
        b.Double2Short(100);
    } // the borrowed buffer survives; the own double buffer is released
    EXPECT_EQ(own[0], 9);
    EXPECT_EQ(own[5], 6);
}

TEST(TImage, Double2ShortRoundsAndClamps) {
    const struct {
        double in;
        unsigned short max, out;
    } cases[] = {
        {-3.2, 4095, 0},
        {4095.7, 4095, 4095},
        {17.5, 4095, 18},
        {17.49, 4095, 17},
        {4095.2, 4095, 4095},
        {70000.0, 65535, 65535},
        {std::numeric_limits<double>::quiet_NaN(), 4095, 0},
        {std::numeric_limits<double>::infinity(), 16383, 16383},
        {-0.0, 10, 0},
    };
    TImage t;
    t.SetImageParams(1, 1, 1, 1, true);
    for (const auto& c : cases) {
        t.doubleData[0] = c.in;
        t.Double2Short(c.max);
        EXPECT_EQ(t.data[0], c.out) << c.in;
    }
}
