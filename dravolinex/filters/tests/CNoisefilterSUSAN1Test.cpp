#include "dravolinex/filters/CNoisefilterSUSAN1.h"

#include "dravolinex/foundation/tests/PlaneTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using dlxtest::FilledPlane;
using dlxtest::FirstMismatch;
using dlxtest::Pixels;
using dlxtest::RandomPlane;

namespace {

CBereich_Offset Region(int r0, int c0, int r1, int c1, int phase) {
    CBereich_Offset b;
    b.Init(c0, r0, c1, r1);
    b.phase = phase;
    return b;
}

int SameColour(int k, int n) {
    if (k < 0)
        return k & 1;
    if (k >= n)
        return ((n - 1 - k) % 2 == 0) ? n - 1 : n - 2;
    return k;
}

int Level(int cls, int v) {
    const double a[3] = {56.77, 51.572, 45.42}, b[3] = {0.00009, 0.0001, 0.0002};
    return int(a[cls] * std::exp(b[cls] * v) + 2.5) / 5;
}

// Pixel by pixel: same-colour window, Bayer mask, the level table of the centre's noise level, double sums.
std::vector<uint16_t> Reference(const CI2Matrix* in, const CBereich_Offset& g, int r, double sigma) {
    const int rows = int(g.height()), cols = int(g.width());
    std::vector<uint16_t> out(size_t(rows) * cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const int phase = 1 + ((y & 1) << 1) + (x & 1);
            const int cls = CNoisefilterSUSAN1::ColourClass(g.phase, phase);
            auto at = [&](int a, int b) {
                return int(in->row(
                    SameColour(g.firstRow + y + 2 * a, in->rows))[SameColour(g.firstColumn + x + 2 * b, in->columns)]);
            };
            const int c = at(0, 0);
            const double s = 5.0 * (std::min(Level(cls, c), 39) + 1);
            double sw = 0, swv = 0;
            for (int a = -r; a <= r; ++a)
                for (int b = -r; b <= r; ++b) {
                    const int q = a * a + b * b;
                    const float m = q == 0 ? 0.0f : float(std::exp(-4.0 * q / (sigma * sigma)));
                    const int v = at(a, b);
                    const double dx = (c - v) / s;
                    const double w = double(m * float(std::exp(-0.5 * (dx * dx))));
                    sw += w;
                    swv += w * v;
                }
            out[size_t(y) * cols + x] = sw > 0 ? uint16_t(swv / sw) : uint16_t(c);
        }
    return out;
}

} // namespace

TEST(CNoisefilterSUSAN1, ColourClassesAndNoiseTables) {
    // Red and blue phase numbers per region phase; the rest is green.
    const int red[4] = {1, 2, 3, 4}, blue[4] = {4, 3, 2, 1};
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
    EXPECT_EQ(t0[0], 1.0f);
    EXPECT_EQ(t0[5], float(std::exp(-0.5)));
    EXPECT_EQ(t39[-200], float(std::exp(-0.5)));
    EXPECT_EQ(f.LevelTableAt0(40), nullptr);
}

TEST(CNoisefilterSUSAN1, BayerMatchesReferenceForEveryRegionPhase) {
    auto in = RandomPlane(14, 16, 7, 16383);
    for (int p = 0; p < 4; ++p) {
        CNoisefilterSUSAN1 f;
        CBereich_Offset g = Region(1, 2, 12, 14, p);
        auto out = FilledPlane(12, 13, 0);
        ASSERT_EQ(f.WorkBM(&g, in.get(), out.get()), 0);
        EXPECT_EQ(FirstMismatch(out.get(), Reference(in.get(), g, 3, 1.99)), "") << "phase " << p;
    }
}

TEST(CNoisefilterSUSAN1, FollowsAChangedMaximum) {
    CNoisefilterSUSAN1 f;
    ASSERT_EQ(f.SetParameter(30000, 1, 350.0, 2), 0);
    auto in = RandomPlane(9, 10, 8, 30000);
    CBereich_Offset g = Region(0, 0, 8, 9, 0);
    auto out = FilledPlane(9, 10, 0);
    ASSERT_EQ(f.WorkBM(&g, in.get(), out.get()), 0);
    EXPECT_EQ(FirstMismatch(out.get(), Reference(in.get(), g, 2, 1.32)), "");
    EXPECT_EQ(f.NoiseLevel(1, 30000), Level(1, 30000));

    auto flat = FilledPlane(6, 6, 1234);
    CBereich_Offset h = Region(0, 0, 5, 5, 1);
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
    ASSERT_EQ(f.WorkCI(&g, in.get(), out.get()), 0); // leaves the 3 x 3 window input
    EXPECT_EQ(f.median(1, 1), (4 + 6) / 2);
    // Corner: the outside positions read the nearest edge, 1 1 2 2 | 9 9 9 100.
    EXPECT_EQ(f.median(0, 0), (2 + 9) / 2);
}

// The direct Bayer form agrees with the phase-buffer form up to the float sums (at most one level), and exactly
// with the double-sum form of the same rule.
TEST(CNoisefilterSUSAN, DirectBayerFormAgreesWithThePhaseForm) {
    auto in = RandomPlane(15, 17, 9, 16383);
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
                    return int(in->row(SameColour(g.firstRow + y + 2 * da,
                                                  in->rows))[SameColour(g.firstColumn + x + 2 * db, in->columns)]);
                };
                const int c = at(0, 0);
                double sw = 0, swv = 0;
                for (int da = -r; da <= r; ++da)
                    for (int db = -r; db <= r; ++db) {
                        const int q = da * da + db * db;
                        const float m = q == 0 ? 0.0f : float(std::exp(-4.0 * q / (sigma * sigma)));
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
    auto wrong = FilledPlane(3, 4, 5);
    EXPECT_EQ(f.WorkBM_DirectLong(&g, in.get(), wrong.get()), 1);
    EXPECT_EQ(Pixels(wrong.get()), std::vector<uint16_t>(12, 5));
}
