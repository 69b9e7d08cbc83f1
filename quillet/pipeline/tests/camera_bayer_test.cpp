/*
 * Tests the Bayer interpolation functions and CBILD, the row-pointer view that farbbild_w works
 * on. One parameterised suite sends a constant mosaic through several of the functions, where
 * weights that don't add up to one or an unwritten border pixel show at once. The other tests fix
 * exact values: an independent bilinear reference for the interior, hand-worked rows for the line
 * kernel, and limits for clamping, windows and output sizes. The tests allocate the output planes,
 * and a fill value marks pixels that a call should leave alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "quillet/pipeline/CameraBayer.h"
#include "quillet/pipeline/PlanarView.h"

namespace {

using Plane = std::vector<uint16_t>;

struct Colour {
    Plane r, g, b;
    Colour(int w, int h, uint16_t fill = 0)
        : r(size_t(w) * h, fill), g(size_t(w) * h, fill), b(size_t(w) * h, fill) {}
};

// 0 green, 1 red, 2 blue at (y, x) of a mosaic of Bayer type t.
int colourAt(int t, int y, int x) {
    // The top-left cells, row by row: type 0 is G R / B G, type 1 is R G / G B, type 2 is G B / R
    // G, type 3 is B G / G R. Odd types start on a colour site; types 2 and 3 swap red and blue.
    if (((y + x + t) & 1) == 0) return 0;
    const bool xRow = (y & 1) == 0;  // rows holding the colour of row 0
    const int x0 = t < 2 ? 1 : 2;
    return xRow ? x0 : 3 - x0;
}

TEST(PlanarView, WindowLimits) {
    std::vector<uint16_t> plane(100 * 80);
    CBILD v;
    // A window keeps at least 2 columns: just column 99 would be left, so the start moves back to
    // 98.
    v.setzgrau_teil(plane.data(), 100, 80, 12, 99, 0, 10, 5);
    EXPECT_EQ(v.width, 2);
    EXPECT_EQ(v.rows[0][0], plane.data() + 98);
    // The width is cut to 100 - 10 = 90. Rows count from the window's start, so rows[0][2] is raw
    // row 3 + 2 = 5.
    v.setzgrau_teil(plane.data(), 100, 80, 12, 10, 3, 200, 5);
    EXPECT_EQ(v.width, 90);
    EXPECT_EQ(v.height, 5);
    EXPECT_EQ(v.rows[0][2], plane.data() + 5 * 100 + 10);
    int first = 79, count = 10;
    EXPECT_EQ(CBILD::testgrenzen1(80, first, count), 2);
    EXPECT_EQ(first, 78);
    std::vector<uint16_t> r(16), g(16), b(16);
    // In a colour view rows[0] is blue and rows[2] is red. 12 bits take 2 bytes per sample, hence
    // 6 per pixel.
    v.setzrgb(r.data(), g.data(), b.data(), 4, 4, 12);
    EXPECT_EQ(v.bytesPerPixel, 6u);
    EXPECT_EQ(v.rows[2][1], r.data() + 4);
    EXPECT_EQ(v.rows[0][3], b.data() + 12);
    v.setzgrau(plane.data(), 100, 80, 8);
    EXPECT_EQ(v.bytesPerPixel, 1u);
    EXPECT_EQ(v.rows[0].size(), 80u);
    EXPECT_TRUE(v.rows[1].empty());
    v.speichfrei();
    EXPECT_EQ(v.width, 0);
    EXPECT_TRUE(v.rows[0].empty());
}

struct Size {
    int w, h;
};

class Uniform : public ::testing::TestWithParam<std::tuple<int, Size>> {};

// A uniform mosaic stays uniform in all three planes for every method, borders included.
TEST_P(Uniform, EveryMethod) {
    const int t = std::get<0>(GetParam());
    const Size s = std::get<1>(GetParam());
    const uint16_t v = 3210;
    const Plane raw(size_t(s.w) * s.h, v);
    // A failed ASSERT returns from the lambda alone, so the remaining methods are still checked.
    auto check = [&](const Colour& c, size_t n, const char* what) {
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(c.r[i], v) << what << " red at " << i;
            ASSERT_EQ(c.g[i], v) << what << " green at " << i;
            ASSERT_EQ(c.b[i], v) << what << " blue at " << i;
        }
    };
    {
        Colour c(s.w, s.h);
        farbbild1(t, raw.data(), s.w, s.h, 14, c.r.data(), c.g.data(), c.b.data());
        check(c, raw.size(), "farbbild1");
    }
    {
        Colour c(s.w, s.h);
        farbbild(t, raw.data(), s.w, s.h, 14, c.r.data(), c.g.data(), c.b.data());
        check(c, raw.size(), "farbbild");
    }
    for (int flag : {0, 1}) {
        // The planes start at v here, not at 0, so pixels this call leaves alone pass and a wrong
        // value it writes still fails.
        Colour c(s.w, s.h, v);
        farbbildhfr_raender(t, raw.data(), s.w, s.h, 14, c.r.data(), c.g.data(), c.b.data(), flag);
        check(c, raw.size(), "raender");
    }
    for (int step : {1, 2, 3}) {
        for (int f : {1, 2}) {
            // Width 7 with step 2 samples columns 0, 2, 4 and 6, so N is 5 and the last output
            // column has no sample of its own.
            const int N = (s.w - 1) / step + 1 + 1;  // one column more than sampled: copies
            const int H = s.h * f;
            Colour c(N, H);
            farbbildhfr1(t, raw.data(), s.w, s.h, 14, 0, step, f, c.r.data(), c.g.data(), c.b.data(), N, H);
            check(c, size_t(N) * H, "farbbildhfr1");
            for (int flag : {0, 1}) {
                Colour d(N, H);
                farbbildhfr(t, raw.data(), s.w, s.h, 14, 0, step, f, d.r.data(), d.g.data(), d.b.data(), N, H, flag);
                check(d, size_t(N) * H, "farbbildhfr");
            }
        }
    }
    {
        int ow = 0, oh = 0;
        // Has to come first: ow sets the size of the planes and is also the row stride passed to
        // farbbildk.
        ASSERT_EQ(bildgroesse(s.w, s.h, 0, 0, s.w, s.h, 2, 2, &ow, &oh), 0);
        Colour c(ow, oh);
        farbbildk(t, raw.data(), s.w, s.h, 14, 0, 0, s.w, s.h, 2, 2, c.r.data(), c.g.data(), c.b.data(), ow);
        check(c, size_t(ow) * oh, "farbbildk");
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, Uniform,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3),
                                            ::testing::Values(Size{2, 2}, Size{3, 5}, Size{7, 4}, Size{33, 35},
                                                              Size{40, 41})));

// Independent bilinear demosaic of the interior, written per site.
uint16_t refBilinear(const Plane& m, int w, int t, int y, int x, int want) {
    // The reference reads one pixel in each direction, so callers must stay off the outermost rows
    // and columns. Sums are 32-bit, as four samples can reach 262140.
    auto at = [&](int yy, int xx) -> uint32_t { return m[size_t(yy) * w + xx]; };
    const int here = colourAt(t, y, x);
    if (here == want) return uint16_t(at(y, x));
    if (want == 0) return uint16_t((at(y - 1, x) + at(y + 1, x) + at(y, x - 1) + at(y, x + 1)) >> 2);
    if (here == 0) {
        // Green site: the wanted colour lies either left/right or up/down.
        if (colourAt(t, y, x - 1) == want) return uint16_t((at(y, x - 1) + at(y, x + 1)) >> 1);
        return uint16_t((at(y - 1, x) + at(y + 1, x)) >> 1);
    }
    // Opposite colour: vertical means at both diagonal columns, then their mean.
    const uint32_t l = (at(y - 1, x - 1) + at(y + 1, x - 1)) >> 1;
    const uint32_t r = (at(y - 1, x + 1) + at(y + 1, x + 1)) >> 1;
    // Rounding down in two stages is part of the expected result. With 0 and 1 on the left and 1
    // and 2 on the right, the means are 0 and 1 and the result is 0, while one sum of four would
    // give 4 >> 2 = 1.
    return uint16_t((l + r) >> 1);
}

TEST(CameraBayer, BilinearInteriorMatchesReference) {
    std::mt19937 rng(7);
    for (int t = 0; t < 4; ++t) {
        for (Size s : {Size{9, 8}, Size{16, 11}}) {
            Plane raw(size_t(s.w) * s.h);
            for (auto& v : raw) v = uint16_t(rng() & 16383);
            Colour c(s.w, s.h);
            farbbild1(t, raw.data(), s.w, s.h, 14, c.r.data(), c.g.data(), c.b.data());
            for (int y = 1; y < s.h - 1; ++y) {
                for (int x = 1; x < s.w - 1; ++x) {
                    const size_t i = size_t(y) * s.w + x;
                    ASSERT_EQ(c.g[i], refBilinear(raw, s.w, t, y, x, 0)) << "green t" << t << " " << x << "," << y;
                    ASSERT_EQ(c.r[i], refBilinear(raw, s.w, t, y, x, 1)) << "red t" << t << " " << x << "," << y;
                    ASSERT_EQ(c.b[i], refBilinear(raw, s.w, t, y, x, 2)) << "blue t" << t << " " << x << "," << y;
                }
            }
        }
    }
}

TEST(CameraBayer, TwoByTwoCopiesNeighbours) {
    // Type 1: R G / G B.
    const Plane raw = {100, 200, 300, 400};
    Colour c(2, 2);
    farbbild1(1, raw.data(), 2, 2, 12, c.r.data(), c.g.data(), c.b.data());
    EXPECT_EQ(c.r, (Plane{100, 100, 100, 100}));
    EXPECT_EQ(c.b, (Plane{400, 400, 400, 400}));
    // Red site at column 0 of row 0 takes the green at column 1; blue site at the last column column 0.
    EXPECT_EQ(c.g, (Plane{200, 200, 300, 300}));
}

// The colour-difference result is green + difference clamped to 0..65535, not wrapped.
TEST(CameraBayer, ColourDifferenceClamps) {
    const int w = 8, h = 8;
    // Type 1: red at even rows / even columns; greens 0 except one bright one between two reds.
    Plane raw(size_t(w) * h, 0);
    for (int y = 0; y < h; y += 2) {
        for (int x = 0; x < w; x += 2) raw[size_t(y) * w + x] = 65535;
    }
    raw[size_t(4) * w + 3] = 65535;  // green site between the reds at (4,2) and (4,4)
    Colour c(w, h);
    CBILD rv, cv;
    rv.setzgrau(raw.data(), w, h, 16);
    cv.setzrgb(c.r.data(), c.g.data(), c.b.data(), w, h, 16);
    farbbild_w(rv, cv, 1);
    // Red minus green is positive at both reds, because most greens around them are 0. Added to a
    // green of 65535 it leaves the 16-bit range, and a wrapped sum would come out below 65535.
    EXPECT_EQ(c.r[size_t(4) * w + 3], 65535);
    // Blue at a dark green site next to bright greens: green + negative difference clamps at 0.
    Plane raw2(size_t(w) * h, 60000);
    for (int y = 1; y < h; y += 2) {
        for (int x = 1; x < w; x += 2) raw2[size_t(y) * w + x] = 0;  // blue sites dark
    }
    raw2[size_t(3) * w + 2] = 0;  // one dark green between two blue sites
    Colour d(w, h);
    // The views hold pointers into the planes, so they must be set again before they refer to raw2
    // and d.
    rv.setzgrau(raw2.data(), w, h, 16);
    cv.setzrgb(d.r.data(), d.g.data(), d.b.data(), w, h, 16);
    farbbild_w(rv, cv, 1);
    // Green estimated at the dark blue sites is high, about 45000 for a plain mean of 60000,
    // 60000, 60000 and 0. Blue minus green is then negative, and adding it to a green of 0 would
    // wrap to a large value without the clamp.
    EXPECT_EQ(d.b[size_t(3) * w + 2], 0);
}

TEST(CameraBayer, ColourDifferenceNeedsTwoBytes) {
    const Plane raw(16, 50);
    Colour c(4, 4, 7);
    CBILD rv, cv;
    rv.setzgrau(const_cast<uint16_t*>(raw.data()), 4, 4, 8);
    cv.setzrgb(c.r.data(), c.g.data(), c.b.data(), 4, 4, 8);
    // With one byte per sample the call must write nothing, so green keeps its fill of 7.
    farbbild_w(rv, cv, 0);
    EXPECT_EQ(c.g, Plane(16, 7));
}

// Step 2 over 9 columns samples column 8, the last raw column: the right-edge rule, nothing beyond.
TEST(CameraBayer, LineKernelRightEdgeWithStep) {
    const int W = 9;
    std::vector<uint16_t> prev(W), cur(W), next(W);
    // The three rows have different slopes and offsets, so a result tells which row and column it
    // came from: r[2] is (1003 + 1005) >> 1 = 1004, and b[4] is (80 + 240) >> 1 = 160.
    for (int i = 0; i < W; ++i) {
        prev[size_t(i)] = uint16_t(10 * i);
        cur[size_t(i)] = uint16_t(1000 + i);
        next[size_t(i)] = uint16_t(30 * i);
    }
    const int N = 6;
    std::vector<uint16_t> r(N), g(N), b(N);
    // Phase 3: red at odd positions, column 8 is green.
    farbzeile(prev.data(), cur.data(), next.data(), W, 0, 2, 3, r.data(), g.data(), b.data(), N);
    EXPECT_EQ(g[4], cur[8]);
    EXPECT_EQ(r[4], cur[7]);                          // native from the left only
    EXPECT_EQ(b[4], (prev[8] + next[8]) >> 1);        // vertical
    EXPECT_EQ(g[5], g[4]);                            // beyond the sampled columns: copies
    EXPECT_EQ(g[2], cur[4]);
    EXPECT_EQ(r[2], (cur[3] + cur[5]) >> 1);
    // Phase 2: red at even positions, column 8 is red.
    farbzeile(prev.data(), cur.data(), next.data(), W, 0, 2, 2, r.data(), g.data(), b.data(), N);
    EXPECT_EQ(r[4], cur[8]);
    // At the last column green comes from above and below alone, (80 + 240) >> 1 = 160. Blue has
    // diagonals on the left side only, so column 7 gives (70 + 210) >> 1 = 140.
    EXPECT_EQ(g[4], (prev[8] + next[8]) >> 1);
    EXPECT_EQ(b[4], (prev[7] + next[7]) >> 1);
}

TEST(CameraBayer, LineSkippingOddHeightCopiesBeforeLast) {
    const int W = 6, H = 3, N = 6, Hout = 5;  // NR = min(6, 5) = 5: rows 0, 2, 4 from raw rows 0..2
    Plane raw(size_t(W) * H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) raw[size_t(y) * W + x] = uint16_t(100 * (y + 1));
    }
    Colour c(N, Hout);
    farbbildhfr1(0, raw.data(), W, H, 12, 0, 1, 2, c.r.data(), c.g.data(), c.b.data(), N, Hout);
    // At column 2, green in rows 0, 2 and 4 is 100, 200 and 300. Row 1 is their mean, 150, but row
    // 3 repeats the 200 of row 2 where a mean would give 250.
    for (int x = 0; x < N; ++x) {
        EXPECT_EQ(c.g[size_t(1) * N + x], (c.g[x] + c.g[size_t(2) * N + x]) >> 1);
        EXPECT_EQ(c.g[size_t(3) * N + x], c.g[size_t(2) * N + x]) << "row 3 copies row 2";
    }
}

// Border repair: rows from the line kernel as in the line-skipping interpolation, columns from the raw
// columns; the interior is left alone.
TEST(CameraBayer, BorderRepair) {
    for (int f : {1, 2}) {
        for (int t = 0; t < 4; ++t) {
            const int W = 23, H = 17, s = 1, N = W, Hout = H * f;
            std::mt19937 rng(9);
            Plane raw(size_t(W) * H);
            for (auto& v : raw) v = uint16_t(rng() & 4095);
            Colour ref(N, Hout), rep(N, Hout, 7);
            farbbildhfr1(t, raw.data(), W, H, 12, 0, s, f, ref.r.data(), ref.g.data(), ref.b.data(), N, Hout);
            const int border[4] = {4, 4, 3, 3};
            farbbildhfr_rand(t, raw.data(), W, H, 12, 0, s, f, rep.r.data(), rep.g.data(), rep.b.data(), N, Hout, border);
            for (int y = 0; y < Hout; ++y) {
                for (int x = 0; x < N; ++x) {
                    const size_t i = size_t(y) * N + x;
                    const bool col = x < 3 || x >= N - 3;
                    // The last row and row Hout - 5 are compared with neither the reference nor
                    // the fill. For Hout = 17 the reference covers rows 0 to 3 and 13 to 15, and
                    // rows 4 to 11 must still hold 7.
                    const bool top = y < 4, bottom = y >= Hout - 4 && y <= Hout - 2;
                    if (!col && (top || bottom)) {
                        ASSERT_EQ(rep.g[i], ref.g[i]) << f << " t" << t << " " << x << "," << y;
                        ASSERT_EQ(rep.r[i], ref.r[i]) << f << " t" << t << " " << x << "," << y;
                    } else if (!col && y >= 4 && y < Hout - 5) {
                        ASSERT_EQ(rep.g[i], 7) << "interior untouched " << x << "," << y;
                    }
                }
            }
            // The repaired columns need not equal the reference, so a flat mosaic checks them
            // instead: over the full height, corners and last row included, 999 must have replaced
            // the fill of 7.
            const Plane flat(raw.size(), 999);
            Colour u(N, Hout, 7);
            farbbildhfr_rand(t, flat.data(), W, H, 12, 0, s, f, u.r.data(), u.g.data(), u.b.data(), N, Hout, border);
            for (int y = 0; y < Hout; ++y) {
                for (int x : {0, 1, 2, N - 3, N - 2, N - 1}) ASSERT_EQ(u.b[size_t(y) * N + x], 999) << x << "," << y;
            }
        }
    }
}

TEST(CameraBayer, ReducedImage) {
    const int W = 16, H = 12;
    Plane raw(size_t(W) * H);
    std::mt19937 rng(3);
    for (auto& v : raw) v = uint16_t(rng() & 0xFFFF);
    Colour a(4, 3), b(4, 3);
    // Factor 3 is treated as 4, so both calls give 4x3 pixels from 16x12. The raw values use 16
    // bits although the depth passed is 12, which makes the 4095 bounds below a real test of the
    // range.
    farbbildk(0, raw.data(), W, H, 12, 0, 0, W, H, 3, 3, a.r.data(), a.g.data(), a.b.data(), 4);
    farbbildk(0, raw.data(), W, H, 12, 0, 0, W, H, 4, 4, b.r.data(), b.g.data(), b.b.data(), 4);
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
    for (size_t i = 0; i < a.r.size(); ++i) {
        EXPECT_LE(a.r[i], 4095);
        EXPECT_LE(a.g[i], 4095);
        EXPECT_LE(a.b[i], 4095);
    }
    // Type 0 cell: G R / B G.
    Plane cell = {10, 20, 30, 41};
    Colour c(1, 1);
    farbbildk(0, cell.data(), 2, 2, 12, 0, 0, 2, 2, 1, 1, c.r.data(), c.g.data(), c.b.data(), 1);
    EXPECT_EQ(c.r[0], 20);
    EXPECT_EQ(c.b[0], 30);
    EXPECT_EQ(c.g[0], (10 + 41) >> 1);
}

TEST(CameraBayer, OutputSize) {
    int w = 0, h = 0;
    EXPECT_EQ(bildgroesse(100, 80, 1, 0, 100, 80, 1, 1, &w, &h), 0);
    EXPECT_EQ(w, 100);
    // Factor 3 again counts as 4: 98 / 4 + 1 = 25 columns, and 78 / 2 + 1 = 40 rows.
    EXPECT_EQ(bildgroesse(100, 80, 0, 0, 100, 80, 3, 2, &w, &h), 0);
    EXPECT_EQ(w, (100 - 2) / 4 + 1);
    EXPECT_EQ(h, (80 - 2) / 2 + 1);
    EXPECT_EQ(bildgroesse(100, 80, 100, 0, 1, 1, 1, 1, &w, &h), 1);
    // Starting at 2 with the full width runs two columns past the raw image and is refused,
    // whereas the start of 1 above, one column past, is accepted.
    EXPECT_EQ(bildgroesse(100, 80, 2, 0, 100, 80, 1, 1, &w, &h), 1);
    EXPECT_EQ(bildgroesse(100, 80, 0, 0, 0, 80, 1, 1, &w, &h), 1);
}

}  // namespace
