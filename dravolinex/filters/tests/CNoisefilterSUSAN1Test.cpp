/*
 * Checks the Bayer filter with noise-level tables, and several forms of CNoisefilterSUSAN, against
 * weighted means written out pixel by pixel. The same plane and region go to the filter and to a
 * reference, and the two outputs are compared, mostly for equality. The references keep masks and
 * weights in float but sums in double, and truncate the mean, because a different rounding can
 * move a pixel by one level. Radius and sigma are passed to them by hand, 3 and 1.99 for a default
 * object, so a changed default shows up as a mismatch.
 */
#include "dravolinex/filters/CNoisefilterSUSAN1.h"

#include "dravolinex/foundation/tests/PlaneTestUtil.h"
#include "dravolinex/testing/Region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using dlx::testing::Region;
using dlxtest::FilledPlane;
using dlxtest::FirstMismatch;
using dlxtest::Pixels;
using dlxtest::RandomPlane;

namespace {

// The result keeps the parity of k, and with it the Bayer colour: for n = 14, -1 gives 1, -2 gives
// 0, 14 gives 12 and 15 gives 13. n must be at least 2; with n = 1 a k of -1 would give 1, which
// lies outside the line.
int MirroredSameColour(int k, int n) {
    if (k < 0)
        return k & 1;
    // The remainder is 0 or -1 here because n - 1 - k is negative, hence the comparison with 0 and
    // not with 1.
    if (k >= n)
        return ((n - 1 - k) % 2 == 0) ? n - 1 : n - 2;
    return k;
}

int Level(int cls, int v) {
    const double a[3] = {56.77, 51.572, 45.42}, b[3] = {0.00009, 0.0001, 0.0002};
    // The cast covers the whole sum, and the division by 5 is then an integer one: class 0 at v =
    // 0 gives 59.27, then 59, then 11.
    return int(a[cls] * std::exp(b[cls] * v) + 2.5) / 5;
}

// Pixel by pixel: same-colour window, Bayer mask, the level table of the centre's noise level, double sums.
std::vector<uint16_t> ReferenceSusan1(const CI2Matrix* in, const CBereich_Offset& g, int r, double sigma) {
    const int rows = int(g.height()), cols = int(g.width());
    std::vector<uint16_t> out(size_t(rows) * cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            // Phases run 1 to 4 through the 2 x 2 cell, counted from the region's own corner and
            // not from the image's; g.phase tells which colour that corner has.
            const int phase = 1 + ((y & 1) << 1) + (x & 1);
            const int cls = CNoisefilterSUSAN1::ColourClass(g.phase, phase);
            auto at = [&](int a, int b) {
                return int(in->row(MirroredSameColour(
                    g.firstRow + y + 2 * a, in->rows))[MirroredSameColour(g.firstColumn + x + 2 * b, in->columns)]);
            };
            const int c = at(0, 0);
            // The limit of 39 keeps the scale within 5 to 200. Level 11, which class 0 has at
            // value 0, gives 5 x 12 = 60.
            const double s = 5.0 * (std::min(Level(cls, c), 39) + 1);
            double sw = 0, swv = 0;
            for (int a = -r; a <= r; ++a)
                for (int b = -r; b <= r; ++b) {
                    const int q = a * a + b * b;
                    // The centre has weight 0, so a pixel never supports its own value. The factor
                    // 4 turns q into the squared distance on the mosaic, where same-colour
                    // neighbours lie two pixels apart.
                    const float m = q == 0 ? 0.0f : float(std::exp(-4.0 * q / (sigma * sigma)));
                    const int v = at(a, b);
                    const double dx = (c - v) / s;
                    // The product is rounded to float before it is widened; a product formed in
                    // double could end in another sum and, after truncation, another level.
                    const double w = double(m * float(std::exp(-0.5 * (dx * dx))));
                    sw += w;
                    swv += w * v;
                }
            // When all weights underflow to 0 there is no mean to form and the centre value stays.
            out[size_t(y) * cols + x] = sw > 0 ? uint16_t(swv / sw) : uint16_t(c);
        }
    return out;
}

} // namespace

TEST(CNoisefilterSUSAN1, ColourClassesAndNoiseTables) {
    // Red and blue phase numbers per region phase; the rest is green.
    const int red[4] = {1, 2, 3, 4}, blue[4] = {4, 3, 2, 1};
    // Red has phase p + 1 and blue lies diagonally opposite at 4 - p. For p = 1, phase 2 is red,
    // phase 3 is blue, and 1 and 4 are green.
    for (int p = 0; p < 4; ++p)
        for (int phase = 1; phase <= 4; ++phase)
            EXPECT_EQ(CNoisefilterSUSAN1::ColourClass(p, phase), phase == red[p] ? 0 : (phase == blue[p] ? 2 : 1));
    CNoisefilterSUSAN1 f;
    for (int cls = 0; cls < 3; ++cls)
        for (int v : {0, 1000, 8000, 16383})
            EXPECT_EQ(f.NoiseLevel(cls, v), Level(cls, v)) << cls << " " << v;
    EXPECT_EQ(f.NoiseLevel(2, 16383), 241); // far above the last table: limited to 39 when used
    const float* t0 = f.LevelTableAt0(0);
    const float* t39 = f.LevelTableAt0(39);
    ASSERT_TRUE(t0 && t39);
    // The pointers stand at difference 0, so negative differences index backwards. Level 0 has
    // scale 5 and level 39 has scale 200, which puts exp(-0.5) at 5 and at -200.
    EXPECT_EQ(t0[0], 1.0f);
    EXPECT_EQ(t0[5], float(std::exp(-0.5)));
    EXPECT_EQ(t39[-200], float(std::exp(-0.5)));
    // There are levels 0 to 39 only, so a raw noise level such as 241 must be limited before it
    // picks a table.
    EXPECT_EQ(f.LevelTableAt0(40), nullptr);
}

TEST(CNoisefilterSUSAN1, BayerMatchesReferenceForEveryRegionPhase) {
    auto in = RandomPlane(14, 16, 7, 16383);
    for (int p = 0; p < 4; ++p) {
        CNoisefilterSUSAN1 f;
        // The region leaves at most two rows or columns of the input around it, while the window
        // reaches 2 x 3 = 6 pixels out, so the border rule is used on all four sides.
        CBereich_Offset g = Region(1, 2, 12, 14, p);
        auto out = FilledPlane(12, 13, 0);
        ASSERT_EQ(f.WorkBM(&g, in.get(), out.get()), 0);
        EXPECT_EQ(FirstMismatch(out.get(), ReferenceSusan1(in.get(), g, 3, 1.99)), "") << "phase " << p;
    }
}

TEST(CNoisefilterSUSAN1, FollowsAChangedMaximum) {
    CNoisefilterSUSAN1 f;
    // Pixels up to 30000 lie beyond the default tables, so this passes only if the noise levels
    // are rebuilt for the new maximum. The 350.0 has no counterpart in the reference: brightness
    // weights come from the noise level alone.
    ASSERT_EQ(f.SetParameter(30000, 1, 350.0, 2), 0);
    auto in = RandomPlane(9, 10, 8, 30000);
    CBereich_Offset g = Region(0, 0, 8, 9, 0);
    auto out = FilledPlane(9, 10, 0);
    ASSERT_EQ(f.WorkBM(&g, in.get(), out.get()), 0);
    EXPECT_EQ(FirstMismatch(out.get(), ReferenceSusan1(in.get(), g, 2, 1.32)), "");
    EXPECT_EQ(f.NoiseLevel(1, 30000), Level(1, 30000));

    auto flat = FilledPlane(6, 6, 1234);
    CBereich_Offset h = Region(0, 0, 5, 5, 1);
    // The 9 x 10 output of the first call does not fit the 6 x 6 region. The refusal must leave
    // the filter usable for the next call.
    ASSERT_EQ(f.WorkBM(&h, flat.get(), out.get()), 1); // output of another size
    auto res = FilledPlane(6, 6, 0);
    ASSERT_EQ(f.WorkBM(&h, flat.get(), res.get()), 0);
    EXPECT_EQ(Pixels(res.get()), std::vector<uint16_t>(36, 1234));
}

TEST(CNoisefilterSUSAN, MedianOfTheEightNeighbours) {
    CNoisefilterSUSAN f;
    ASSERT_EQ(f.SetParameter(16383, 1, 350.0, 1), 0);
    auto in = dlxtest::MakePlane(3, 3, {9, 1, 8, 2, 100, 7, 3, 6, 4});
    CBereich_Offset g;
    g.Init(1, 1, 1, 1);
    auto out = FilledPlane(1, 1, 0);
    // median reads what this call leaves in the object, so the call has to come first. A one-pixel
    // region with radius 1 needs exactly the 3 x 3 input.
    ASSERT_EQ(f.WorkCI(&g, in.get(), out.get()), 0); // leaves the 3 x 3 window input
    // Sorted, the neighbours are 1 2 3 4 | 6 7 8 9 without the centre's 100; an even count takes
    // the mean of the middle two, here 5.
    EXPECT_EQ(f.median(1, 1), (4 + 6) / 2);
    // Corner: the outside positions read the nearest edge, 1 1 2 2 | 9 9 9 100.
    EXPECT_EQ(f.median(0, 0), (2 + 9) / 2);
}

// The direct Bayer form agrees with the phase-buffer form up to the float sums (at most one level), and exactly
// with the double-sum form of the same rule.
TEST(CNoisefilterSUSAN, DirectBayerFormAgreesWithThePhaseForm) {
    auto in = RandomPlane(15, 17, 9, 16383);
    // The whole image, a region with an odd first row and column, and the last 2 x 2 corner, where
    // most of the window lies outside.
    for (auto g : {Region(0, 0, 14, 16, 0), Region(3, 1, 12, 15, 2), Region(13, 15, 14, 16, 1)}) {
        CNoisefilterSUSAN f;
        auto a = FilledPlane(int(g.height()), int(g.width()), 0);
        auto b = FilledPlane(int(g.height()), int(g.width()), 0);
        ASSERT_EQ(f.WorkBM(&g, in.get(), a.get()), 0);
        ASSERT_EQ(f.WorkBM_DirectLong(&g, in.get(), b.get()), 0);
        for (size_t i = 0; i < a->pixelCount(); ++i)
            ASSERT_LE(std::abs(int(a->data[i]) - int(b->data[i])), 1) << i;
        // The double-sum reference with the default brightness table: every weight exp(-(d / 350)²).
        const int r = 3;
        const double sigma = 1.99;
        for (int y = 0; y < int(g.height()); ++y)
            for (int x = 0; x < int(g.width()); ++x) {
                auto at = [&](int da, int db) {
                    return int(in->row(
                        MirroredSameColour(g.firstRow + y + 2 * da,
                                           in->rows))[MirroredSameColour(g.firstColumn + x + 2 * db, in->columns)]);
                };
                const int c = at(0, 0);
                double sw = 0, swv = 0;
                for (int da = -r; da <= r; ++da)
                    for (int db = -r; db <= r; ++db) {
                        const int q = da * da + db * db;
                        const float m = q == 0 ? 0.0f : float(std::exp(-4.0 * q / (sigma * sigma)));
                        // Here the scale is the fixed threshold of 350 and the exponent has no
                        // factor 0.5, unlike in ReferenceSusan1.
                        const double dx = (c - at(da, db)) / 350.0;
                        const double w = double(m * float(std::exp(-(dx * dx))));
                        sw += w;
                        swv += w * at(da, db);
                    }
                ASSERT_EQ(b->row(y)[x], sw > 0 ? uint16_t(swv / sw) : uint16_t(c)) << y << "," << x;
            }
    }
    CNoisefilterSUSAN f;
    CBereich_Offset g = Region(0, 0, 3, 3, 0);
    // The region is 4 x 4, so a 3 x 4 output is refused and keeps its twelve fives.
    auto wrong = FilledPlane(3, 4, 5);
    EXPECT_EQ(f.WorkBM_DirectLong(&g, in.get(), wrong.get()), 1);
    EXPECT_EQ(Pixels(wrong.get()), std::vector<uint16_t>(12, 5));
}

namespace {

// Makes the part lists public, so that the split can be examined without filtering.
struct OpenSusan : CNoisefilterSUSAN {
    using CNoisefilterSUSAN::partInputs_;
    using CNoisefilterSUSAN::partOutputs_;
};

} // namespace

// The part images cover every output pixel once; a border copy holds, 2r around its strip, the nearest inside
// pixel of the same colour.
TEST(CNoisefilterSUSAN, PartImagesTileTheOutputAndRepeatTheOutermostPixels) {
    auto in = RandomPlane(15, 17, 4, 16383);
    for (auto g : {Region(0, 0, 14, 16, 0), Region(3, 1, 12, 15, 2), Region(13, 15, 14, 16, 1), Region(7, 8, 7, 8, 0)}) {
        OpenSusan f;
        auto out = FilledPlane(int(g.height()), int(g.width()), 0);
        // Fills partInputs_ and partOutputs_; only the first n entries of each belong to this
        // call.
        const int n = f.GeneratePartImages(&g, in.get(), out.get());
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 5);
        std::vector<int> covered(out->pixelCount(), 0);
        // The margin is twice the radius because the window steps over the other colours: 6 pixels
        // for the default radius 3.
        const int m = 2 * f.Radius();
        for (int k = 0; k < n; ++k) {
            const auto& po = f.partOutputs_[k];
            const auto& pi = f.partInputs_[k];
            ASSERT_EQ(po.width, pi.width);
            ASSERT_EQ(po.height, pi.height);
            // An output part points into out itself, so its distance from the first pixel gives
            // its row and column there.
            const ptrdiff_t first = po.data - out->data;
            const int y0 = int(first / out->columns), x0 = int(first % out->columns);
            EXPECT_EQ(po.width + po.skip, out->columns);
            const ptrdiff_t stride = pi.width + pi.skip;
            for (int y = 0; y < po.height; ++y)
                for (int x = 0; x < po.width; ++x)
                    ++covered[size_t(y0 + y) * out->columns + x0 + x];
            // Input parts start at the first pixel to be filtered, not at the margin, so the
            // margin is read through negative offsets. It must be readable for parts inside the
            // image as well as for border copies.
            for (int y = -m; y < po.height + m; ++y)
                for (int x = -m; x < po.width + m; ++x) {
                    const int Y = g.firstRow + y0 + y, X = g.firstColumn + x0 + x;
                    ASSERT_EQ(pi.data[y * stride + x],
                              in->row(MirroredSameColour(Y, in->rows))[MirroredSameColour(X, in->columns)])
                        << "part " << k << " at " << y << "," << x;
                }
        }
        // A count of 0 would be a gap between parts, and 2 an overlap filtered twice.
        EXPECT_EQ(covered, std::vector<int>(out->pixelCount(), 1));
    }
}

// One part image by the rule written out: centre c, same-colour neighbours at 2a, 2b, weights mask x brightness.
TEST(CNoisefilterSUSAN, WorkDirectFiltersOnePartImage) {
    CNoisefilterSUSAN f;
    ASSERT_EQ(f.SetParameter(16383, 1, 200.0, 1), 0); // r = 1, sigma 0.67
    const int w = 3, h = 2, m = 2, sw = w + 2 * m;
    std::vector<uint16_t> buf(size_t(h + 2 * m) * sw);
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = uint16_t(1000 + 37 * (i % 11) + 5 * (i % 7));
    std::vector<uint16_t> dst(size_t(h) * (w + 1), 7);
    // The data pointer skips the margin: 2 x 7 + 2 = 16 pixels into a 6 x 7 buffer. The skip is
    // what remains of a line after the width, 4 here and 1 for the output.
    CNoisefilterSUSAN::PartImage in{buf.data() + m * sw + m, w, h, sw - w};
    CNoisefilterSUSAN::PartImage out{dst.data(), w, h, 1};
    ASSERT_EQ(f.Work_Direct(in, out), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            auto at = [&](int a, int b) { return int(buf[size_t(m + y + 2 * a) * sw + m + x + 2 * b]); };
            const int c = at(0, 0);
            double s = 0, sv = 0;
            for (int a = -1; a <= 1; ++a)
                for (int b = -1; b <= 1; ++b) {
                    const int q = a * a + b * b;
                    const float mk = q == 0 ? 0.0f : float(std::exp(-4.0 * q / (0.67 * 0.67)));
                    const double d = (c - at(a, b)) / 200.0;
                    const double wt = double(mk * float(std::exp(-(d * d))));
                    s += wt;
                    sv += wt * at(a, b);
                }
            EXPECT_EQ(dst[size_t(y) * (w + 1) + x], s > 0 ? uint16_t(sv / s) : uint16_t(c)) << y << "," << x;
        }
        EXPECT_EQ(dst[size_t(y) * (w + 1) + w], 7); // the skipped pixel stays
    }
    // Input and output parts must have the same size; a width of 4 against 3 is refused.
    CNoisefilterSUSAN::PartImage wrong{dst.data(), w + 1, h, 0};
    EXPECT_EQ(f.Work_Direct(in, wrong), 1);
    EXPECT_EQ(f.Work_Direct(CNoisefilterSUSAN::PartImage{}, out), 1);
}
