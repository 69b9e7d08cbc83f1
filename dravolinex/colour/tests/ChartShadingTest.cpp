/*
 * Checks the correction of uneven light over a chart. Measured patches are compared with a
 * reference chart, giving factors that the calibration routines multiply into the measured triples
 * and the shading routines write as 16-bit images, with 10000 standing for one. The charts come
 * from functions of row, column and channel, so results can be worked out by hand. Triple lists
 * run down the columns while images and matrices run along the rows, and the index arithmetic
 * changes accordingly. The last test takes the single steps: forming factors, scaling them to an
 * image and applying a norm vector.
 */
#include "dravolinex/colour/ChartShading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A chart of n patches of the grid (rows down), patch (r, c) at index r + c * rows, value f(r, c, channel).
template <typename F> FarbTripelVektor MakeShadingChart(int rows, int cols, F f, int extra = 0) {
    // The column loop must be the outer one to give index r + c * rows. The extra triples follow
    // the chart with fixed values, so a test can tell whether they were touched.
    FarbTripelVektor v(0);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            v.AddFarbTripel(f(r, c, 0), f(r, c, 1), f(r, c, 2));
    for (int i = 0; i < extra; ++i)
        v.AddFarbTripel(7, 8, 9);
    return v;
}

// An image over its own pixel store, prefilled with 4321 so that untouched pixels can be
// recognised. The matrix gets the address of px, so px must not be resized afterwards.
struct Plane {
    std::vector<uint16_t> px;
    CI2Matrix m;
    Plane(int rows, int cols) : px(size_t(rows) * cols, 4321) { m.Init(rows, cols, px.data()); }
};

// An evenly lit chart: 50, 60 and 70 in the three channels, whatever the patch.
double Nominal(int, int, int ch) {
    return 50.0 + 10.0 * ch;
}

} // namespace

TEST(ChartShadingTest, EqualOrHalfValuedChartsGiveFactorOne) {
    // A common scale must cancel out, because only the unevenness is to be corrected. At 0.5 every
    // ratio of reference to measurement is 2, yet the measured values have to stay as they are.
    for (double scale : {1.0, 0.5}) {
        auto ref = MakeShadingChart(10, 14, [](int r, int c, int ch) { return 20.0 + r + 2.0 * c + ch; });
        auto meas = MakeShadingChart(10, 14, [&](int r, int c, int ch) { return scale * (20.0 + r + 2.0 * c + ch); });
        const FarbTripelVektor before = meas;
        ASSERT_EQ(CC140Kalibrierung2(&ref, &meas), 1);
        for (int k = 0; k < 140; ++k)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(meas[k]->v[ch], before[k]->v[ch], 1e-12 * before[k]->v[ch]);
        Plane i0(10, 14), i1(10, 14), i2(10, 14);
        ASSERT_EQ(CC140ShadingMatrix(&ref, &meas, &i0.m, &i1.m, &i2.m), 1);
        for (const Plane* p : {&i0, &i1, &i2})
            for (uint16_t v : p->px)
                EXPECT_EQ(v, 10000);
    }
    auto ref = MakeShadingChart(12, 20, Nominal);
    auto meas = MakeShadingChart(12, 20, [](int r, int c, int ch) { return 0.5 * Nominal(r, c, ch); });
    Plane i0(12, 20), i1(12, 20), i2(12, 20);
    CC240ShadingMatrix(&ref, &meas, &i0.m, &i1.m, &i2.m);
    for (uint16_t v : i2.px)
        EXPECT_EQ(v, 10000);
}

TEST(ChartShadingTest, LowLeftBorderIsRaised) {
    // Light falls off toward the left edge: the reference patches of column 0 read 10 % low.
    auto ref = MakeShadingChart(10, 14, Nominal);
    auto meas = MakeShadingChart(10, 14, [](int r, int c, int ch) { return (c == 0 ? 0.9 : 1.0) * Nominal(r, c, ch); });
    CC140Kalibrierung2(&ref, &meas);
    for (int r = 0; r < 10; ++r) {
        // Indices 0 to 9 are column 0, where 54 has to become 60; adding 50 moves on five columns
        // of ten rows, to patches that already read 60.
        EXPECT_NEAR(meas[r]->v[1], Nominal(r, 0, 1), 1e-9); // raised by 1 / 0.9, about 11 %
        EXPECT_NEAR(meas[r + 50]->v[1], Nominal(r, 5, 1), 1e-9);
    }
    auto ref240 = MakeShadingChart(12, 20, Nominal);
    auto meas240 =
        MakeShadingChart(12, 20, [](int r, int c, int ch) { return (c == 0 ? 0.9 : 1.0) * Nominal(r, c, ch); });
    Plane i0(12, 20), i1(12, 20), i2(12, 20);
    CC240ShadingMatrix(&ref240, &meas240, &i0.m, &i1.m, &i2.m);
    // Row-major pixel (6, 10) is one of the four centre patches and sets the level; (3, 0) is a
    // reference patch of the dimmed column.
    EXPECT_EQ(i0.px[6 * 20 + 10], 10000);
    EXPECT_EQ(i0.px[3 * 20 + 0], 11111); // 10000 / 0.9, truncated
}

TEST(ChartShadingTest, ShadingImagesOfTheWrongShapeAreLeftAlone) {
    auto ref = MakeShadingChart(12, 20, Nominal);
    auto meas = MakeShadingChart(12, 20, [](int r, int c, int ch) { return Nominal(r, c, ch) * (1.0 + 0.01 * c); });
    // The first image is one column short. It is skipped on its own, while the call still returns
    // 1 and the other two images are filled.
    Plane i0(12, 19), i1(12, 20), i2(12, 20);
    ASSERT_EQ(CC240ShadingMatrix(&ref, &meas, &i0.m, &i1.m, &i2.m), 1);
    for (uint16_t v : i0.px)
        EXPECT_EQ(v, 4321);
    // Column 10 reads 1.10 times nominal and column 9 reads 1.09. A scale from the mean of the
    // four centre patches, 1.095, would give 9954 here, so the expected 10000 ties the image to
    // patch (6, 10) itself.
    EXPECT_EQ(i1.px[6 * 20 + 10], 10000);
    EXPECT_NE(i2.px[0], 4321);
    // The measured vector is not changed by the display.
    EXPECT_EQ(meas[239]->v[0], Nominal(11, 19, 0) * (1.0 + 0.01 * 19));
}

TEST(ChartShadingTest, OnlyTheFirst240TriplesAreCorrected) {
    auto ref = MakeShadingChart(12, 20, Nominal);
    auto meas = MakeShadingChart(
        12, 20, [](int r, int c, int ch) { return (c == 0 ? 0.8 : 1.0) * Nominal(r, c, ch); }, 60);
    ASSERT_EQ(meas.count, 300);
    CC240Kalibrierung2(&ref, &meas);
    // Patch (5, 0) lies between the reference rows 3 and 6, so its factor has to be interpolated;
    // 40 x 1.25 = 50.
    EXPECT_NEAR(meas[5]->v[0], Nominal(5, 0, 0), 1e-9);
    for (int k = 240; k < 300; ++k) {
        EXPECT_EQ(meas[k]->v[0], 7.0);
        EXPECT_EQ(meas[k]->v[2], 9.0);
    }
}

TEST(ChartShadingTest, ShortVectorsAndUnusableFactorsChangeNothing) {
    auto ref = MakeShadingChart(12, 20, Nominal);
    FarbTripelVektor shortMeas(0);
    // One triple too few for the chart. The call still returns 1, so the return value does not
    // tell whether a correction took place.
    for (int i = 0; i < 239; ++i)
        shortMeas.AddFarbTripel(1, 2, 3);
    const FarbTripelVektor before = shortMeas;
    EXPECT_EQ(CC240Kalibrierung2(&ref, &shortMeas), 1);
    for (int k = 0; k < 239; ++k)
        EXPECT_EQ(shortMeas[k]->v[1], 2.0);
    FarbTripelVektor short140(0);
    for (int i = 0; i < 139; ++i)
        short140.AddFarbTripel(1, 2, 3);
    auto ref140 = MakeShadingChart(10, 14, Nominal);
    Plane i0(10, 14), i1(10, 14), i2(10, 14);
    CC140ShadingMatrix(&ref140, &short140, &i0.m, &i1.m, &i2.m);
    EXPECT_EQ(i0.px[0], 4321);

    // A measured reference patch of 0 would make its factor infinite; it counts as 1 and everything stays finite.
    auto meas =
        MakeShadingChart(10, 14, [](int r, int c, int ch) { return (r == 0 && c == 0) ? 0.0 : Nominal(r, c, ch); });
    CC140Kalibrierung2(&ref140, &meas);
    for (int k = 0; k < 140; ++k)
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_TRUE(std::isfinite(meas[k]->v[ch])) << k;
    // A factor of 1 keeps the dark patch at 0 rather than turning it into NaN.
    EXPECT_EQ(meas[0]->v[0], 0.0);

    // A factor far above 6.5536 saturates the shading image instead of wrapping.
    auto dark =
        MakeShadingChart(10, 14, [](int r, int c, int ch) { return (r == 9 && c == 13) ? 1.0 : Nominal(r, c, ch); });
    // The corner patch needs a factor of about 50, or 500000 in the image. Reduced to 16 bits by
    // wrapping, that would be 41248, which looks like a valid entry.
    CC140ShadingMatrix(&ref140, &dark, &i0.m, &i1.m, &i2.m);
    EXPECT_EQ(i0.px[9 * 14 + 13], 65535);
}

TEST(ChartShadingTest, BuildingBlocks) {
    DMatrix ref(10, 14), meas(10, 14);
    for (int i = 0; i < 140; ++i) {
        ref.data[i] = 2.0 + i;
        meas.data[i] = 1.0 + i;
    }
    // The factors overwrite meas in place, so the centre pair 62 and 61 has to be read first.
    // Otherwise entries after index 60 would be scaled by the finished 1.0 instead of the measured
    // 61.
    ASSERT_EQ(CC140NormMatrixXyzRgb0(&ref, &meas), 1);
    EXPECT_DOUBLE_EQ(meas.data[60], 1.0); // (4, 4) taken before the loop
    EXPECT_DOUBLE_EQ(meas.data[0], 2.0 / 1.0 * (61.0 / 62.0));
    DMatrix small(10, 13);
    EXPECT_EQ(CC140NormMatrixXyzRgb0(&ref, &small), -1);
    EXPECT_EQ(CC240NormMatrixXyzRgb0(&ref, &meas), -1);

    DMatrix r240(12, 20), m240(12, 20);
    for (int i = 0; i < 240; ++i) {
        r240.data[i] = 4.0;
        m240.data[i] = 2.0;
    }
    // Here the centre values are passed in instead of read from the matrices: 4 / 2 x 1 / 4 = 0.5.
    ASSERT_EQ(CC240NormMatrixXyzRgb1(&r240, &m240, 4.0, 1.0), 1);
    EXPECT_DOUBLE_EQ(m240.data[17], 0.5);
    // The previous call replaced the measured values by factors, so they are set again.
    for (int i = 0; i < 240; ++i)
        m240.data[i] = 2.0;
    ASSERT_EQ(CC240NormMatrixXyzRgb0(&r240, &m240), 1);
    EXPECT_DOUBLE_EQ(m240.data[100], 1.0);
    // Uneven charts: the scale is the measured over the reference sum of (5, 9), (5, 10), (6, 9) and (6, 10).
    for (int i = 0; i < 240; ++i) {
        r240.data[i] = 1.0 + 0.01 * i;
        m240.data[i] = 2.0 + i;
    }
    // A copy of the measured values, needed because the expected factors are computed after m240
    // has been overwritten.
    const DMatrix m0 = m240;
    // The row-major indices of the four centre cells, for example 5 x 20 + 9 = 109. Their sums are
    // 486 and 8.78, a scale of about 55.4.
    auto centre = [](const DMatrix& m) { return m.data[109] + m.data[110] + m.data[129] + m.data[130]; };
    const double scale = centre(m0) / centre(r240);
    ASSERT_EQ(CC240NormMatrixXyzRgb0(&r240, &m240), 1);
    for (int i = 0; i < 240; ++i)
        ASSERT_DOUBLE_EQ(m240.data[i], r240.data[i] / m0.data[i] * scale) << i;

    Plane img(10, 14);
    // Entry (4, 4) holds 62 and is to become 620, so each entry is multiplied by 10 and the first,
    // 2, becomes 20.
    ASSERT_EQ(CCNormmatrixZuBildMatrix(620, 4, 4, &ref, &img.m), 1);
    EXPECT_EQ(img.px[60], 620);
    EXPECT_EQ(img.px[0], 20);
    Plane wrong(10, 15);
    EXPECT_EQ(CCNormmatrixZuBildMatrix(1000, 4, 4, &ref, &wrong.m), -1);
    // Row 10 is one past the last row of the matrix, so there is no entry to scale by.
    EXPECT_EQ(CCNormmatrixZuBildMatrix(1000, 10, 4, &ref, &img.m), -1);
    ASSERT_EQ(CCNormmatrixZuBildMatrix(1000, 0, 0, &ref, &img.m), 1); // the first entry may be the reference
    EXPECT_EQ(img.px[0], 1000);

    FarbTripelVektor patches(0);
    for (int i = 0; i < 24; ++i)
        patches.AddFarbTripel(1, 2, 3);
    DVektor norm(24), longNorm(30);
    for (int i = 0; i < 24; ++i)
        norm.data[i] = i;
    ASSERT_EQ(CCNormierung0(&patches, &norm, 2), 1);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(patches[i]->v[2], 3.0 * i);
    // A norm longer than the list is refused, whereas a shorter one is accepted further down and
    // leaves the remaining patches alone.
    EXPECT_EQ(CCNormierung0(&patches, &longNorm, 2), -1);
    EXPECT_EQ(CC240Normierung0(&patches, &norm, 0), -1);
    // A norm shorter than the list reaches its own length only; the 240 form wants 240 of both and a channel.
    DVektor shortNorm(20);
    for (int i = 0; i < 20; ++i)
        shortNorm.data[i] = 2.0;
    ASSERT_EQ(CCNormierung0(&patches, &shortNorm, 0), 1);
    EXPECT_EQ(patches[19]->v[0], 2.0);
    EXPECT_EQ(patches[20]->v[0], 1.0);
    EXPECT_EQ(CCNormierung0(&patches, nullptr, 0), -1);
    FarbTripelVektor chart(0);
    for (int i = 0; i < 240; ++i)
        chart.AddFarbTripel(1, 2, 3);
    DVektor norm240(240);
    for (int i = 0; i < 240; ++i)
        norm240.data[i] = 0.5;
    EXPECT_EQ(CC240Normierung0(&chart, nullptr, 1), -1);
    EXPECT_EQ(CC240Normierung0(&chart, &norm240, 3), -1);
    // Neither refusal may have altered the chart, otherwise the product 2 x 0.5 = 1 checked next
    // would start from a wrong value.
    EXPECT_EQ(chart[0]->v[1], 2.0);
    ASSERT_EQ(CC240Normierung0(&chart, &norm240, 1), 1);
    EXPECT_EQ(chart[239]->v[1], 1.0);
    EXPECT_EQ(chart[239]->v[0], 1.0);
}
