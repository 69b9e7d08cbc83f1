/*
 * Draws synthetic test pictures into three 16-bit planes and compares the pixels with formulas or
 * properties worked out here. The planes are filled with a marker value first, so pixels that must
 * stay untouched, and refused calls that wrote something, can be recognised. Two kinds of picture
 * are covered: stepped ramps, alone or as four mirrored quadrants, and a colour triangle with
 * markers for listed colours and an optional grey strip below it. The drawing functions return 1
 * on success and -1 when the shapes do not fit.
 */
#include "dravolinex/colour/RGBTestbild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Equals 48879, well above 16383, the largest maximum passed in here, so no drawn value can be
// mistaken for it.
constexpr uint16_t kUntouched = 0xBEEF;

// The matrices work directly on the storage of the vectors, which is why the tests read results
// from r, g and b. The vectors must not be resized after construction, or the matrices would point
// at freed memory.
struct TestbildPlanes {
    int rows, cols;
    std::vector<uint16_t> r, g, b;
    CI2Matrix pr, pg, pb;
    // g and b are copied from r, so r has to be declared, and thereby initialised, before them.
    TestbildPlanes(int rows_, int cols_) : rows(rows_), cols(cols_), r(size_t(rows_) * cols_, kUntouched), g(r), b(r) {
        pr.Init(rows, cols, r.data());
        pg.Init(rows, cols, g.data());
        pb.Init(rows, cols, b.data());
    }
    bool untouched() const {
        for (size_t i = 0; i < r.size(); ++i)
            if (r[i] != kUntouched || g[i] != kUntouched || b[i] != kUntouched) return false;
        return true;
    }
    int at(int i, int j) const { return i * cols + j; }
};

TEST(RGBTestbild, RampExampleOnThreeByThree) {
    TestbildPlanes p(3, 3);
    ASSERT_EQ(CreateRGBTestbild(&p.pr, &p.pg, &p.pb, 100, 10), 1);
    const int red2[3] = {100, 110, 120}, blue2[3] = {120, 120, 110};
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(p.r[p.at(2, j)], red2[j]);
        EXPECT_EQ(p.g[p.at(2, j)], 100);
        // In the bottom row the integer halves of i + 1 - j = 3, 2, 1 are 1, 1, 0; with the offset
        // of one step that makes 120, 120, 110.
        EXPECT_EQ(p.b[p.at(2, j)], blue2[j]);
        EXPECT_EQ(p.b[p.at(0, j)], 110);
    }
}

// The four ramp patterns of an n x n image, written out from their table.
int RampValue(int k, int ch, int n, int i, int j, int o, int s) {
    // For n = 4, start 7 and step 3, pixel (1, 1) has across = 7 + 3 = 10, down = 7 + 2 * 3 = 13
    // and corner = 7 + min(1, 2) * 3 = 10.
    const int across = o + j * s, down = o + (n - 1 - i) * s, corner = o + std::min(i, n - 1 - j) * s;
    // The division by 2 truncates towards zero, which matters right of the diagonal: at (0, 2)
    // with n = 4, -1 / 2 is 0 and the value is one step above the start. Rounding down would give
    // the start itself.
    const int table[4][3] = {{across, down, o + ((i + 1 - j) / 2 + (n - 1) / 2) * s},
                             {across, down, corner},
                             {across, corner, down},
                             {corner, down, across}};
    return table[k][ch];
}

TEST(RGBTestbild, EachRampFollowsItsTable) {
    using Fn = int (*)(CI2Matrix*, CI2Matrix*, CI2Matrix*, int, int);
    // The position in this array is the pattern number that RampValue looks up, so the two orders
    // must agree.
    const Fn fns[4] = {CreateRGBTestbild, CreateRGBTestbild1, CreateRGBTestbild2, CreateRGBTestbild3};
    for (int k = 0; k < 4; ++k) {
        TestbildPlanes p(4, 4);
        ASSERT_EQ(fns[k](&p.pr, &p.pg, &p.pb, 7, 3), 1);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                EXPECT_EQ(p.r[p.at(i, j)], RampValue(k, 0, 4, i, j, 7, 3)) << k << " " << i << "," << j;
                EXPECT_EQ(p.g[p.at(i, j)], RampValue(k, 1, 4, i, j, 7, 3)) << k << " " << i << "," << j;
                EXPECT_EQ(p.b[p.at(i, j)], RampValue(k, 2, 4, i, j, 7, 3)) << k << " " << i << "," << j;
            }
    }
}

TEST(RGBTestbild, QuadrantsOnFiveByFiveLeaveTheLastRowAndColumn) {
    TestbildPlanes p(5, 5);
    ASSERT_EQ(CreateRGBTestbild4(&p.pr, &p.pg, &p.pb, 50, 5), 1);
    // 5 / 2 rounds down to 2, so the quadrants cover rows and columns 0 to 3 and index 4 is left
    // over.
    const int h = 2;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            const int at = p.at(i, j);
            if (i == 4 || j == 4) {
                EXPECT_EQ(p.r[at], kUntouched) << i << "," << j;
                continue;
            }
            const int r = i % h, c = j % h;
            // Quadrants 0 and 2 are mirrored in both directions, 1 only vertically and 3 not at
            // all. Pixel (0, 3) has r = 0 and c = 1, so it belongs to pattern 1 at position (1,
            // 1), where red is 50 + 5 = 55.
            int k = 0, pi = h - 1 - r, pj = h - 1 - c;
            if (i < h && j >= h) k = 1, pj = c;
            if (i >= h && j < h) k = 2;
            if (i >= h && j >= h) k = 3, pi = r, pj = c;
            EXPECT_EQ(p.r[at], RampValue(k, 0, h, pi, pj, 50, 5)) << i << "," << j;
            EXPECT_EQ(p.g[at], RampValue(k, 1, h, pi, pj, 50, 5)) << i << "," << j;
            EXPECT_EQ(p.b[at], RampValue(k, 2, h, pi, pj, 50, 5)) << i << "," << j;
        }
}

TEST(RGBTestbild, WrongShapeGivesMinusOneAndWritesNothing) {
    TestbildPlanes p(3, 4);
    EXPECT_EQ(CreateRGBTestbild(&p.pr, &p.pg, &p.pb, 0, 1), -1);
    EXPECT_EQ(CreateRGBTestbild4(&p.pr, &p.pg, &p.pb, 0, 1), -1);
    EXPECT_EQ(Create_rgb_Testbild(&p.pr, &p.pg, &p.pb, 16383), -1);
    Sensor_RGBVektor v;
    v.AddRGB(1, 1, 1);
    EXPECT_EQ(Create_rgb_Testbild(&v, &p.pr, &p.pg, &p.pb, 16383), -1);
    // Columns must be rows - extraRows.
    EXPECT_EQ(Create_rgb_Testbild(&v, &p.pr, &p.pg, &p.pb, 16383, 2, 0, 1000), -1);
    // With -1 extra rows the relation holds, 3 + 1 = 4 columns, so only a separate check for a
    // negative count can refuse this call.
    EXPECT_EQ(Create_rgb_Testbild(&v, 0, &p.pr, &p.pg, &p.pb, 16383, 2, -1, 1000), -1);
    // A green plane smaller than the red one.
    TestbildPlanes q(4, 4);
    CI2Matrix small;
    // Lies on the green buffer of q, so a stray write through it would show up in q.untouched().
    small.Init(3, 3, q.g.data());
    EXPECT_EQ(CreateRGBTestbild(&q.pr, &small, &q.pb, 0, 1), -1);
    EXPECT_TRUE(p.untouched());
    EXPECT_TRUE(q.untouched());
    CI2Matrix empty;
    // Three empty planes have matching shapes, so the call succeeds with nothing to draw.
    EXPECT_EQ(CreateRGBTestbild(&empty, &empty, &empty, 0, 1), 1);
}

TEST(RGBTestbild, TriangleSumsToMaxAndIsSymmetric) {
    const int n = 9, M = 16383;
    TestbildPlanes p(n, n);
    ASSERT_EQ(Create_rgb_Testbild(&p.pr, &p.pg, &p.pb, M), 1);
    const double d = 1.0 / (n + 1);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int at = p.at(i, j);
            const int sum = p.r[at] + p.g[at] + p.b[at];
            // Each channel is cut to an integer and loses less than 1, so the sum may miss M by up
            // to 3.
            EXPECT_LE(std::abs(sum - M), 3) << i << "," << j;
            EXPECT_EQ(p.r[at], p.r[p.at(j, i)]);
            EXPECT_EQ(p.b[at], p.b[p.at(j, i)]);
            // With n = 9 the red share runs from 0.1 to 0.9 in steps of 0.1 and never reaches the
            // triangle's edge.
            const double x = std::min(i, j) * d + d;
            EXPECT_EQ(p.r[at], static_cast<int>(x * M));
        }
    // On the diagonal red and green use up the whole maximum, for example 0.1 and 0.9 at the first
    // pixel, which leaves blue at 0 apart from rounding.
    for (int i = 0; i < n; ++i) EXPECT_LE(p.b[p.at(i, i)], 1);
}

TEST(RGBTestbild, MarkersAndStripStayInsideTheirPlanes) {
    const int n = 12, extra = 10, M = 16383;
    Sensor_RGBVektor v;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    v.AddRGB(1, 0, 0);     // red corner: off the triangle's edge
    v.AddRGB(0, 0, 1);     // blue corner
    v.AddRGB(0, 0, 0);     // sums to 0
    v.AddRGB(nan, 1, 1);   // not a number
    v.AddRGB(inf, 1, 1);   // infinite
    v.AddRGB(-5, 1, 1);    // negative share
    // Adds up to exactly 0 although no single share is 0, so looking at the channels one by one
    // would not detect it.
    v.AddRGB(1e-300, 1e-300, -2e-300);
    v.AddRGB(1, 1, 1);     // inside: a neutral marker
    // Exactly sized planes so that ASan sees any write beyond them.
    std::vector<uint16_t> r(size_t(n + extra) * n, kUntouched), g(r), b(r);
    CI2Matrix pr, pg, pb;
    pr.Init(n + extra, n, r.data());
    pg.Init(n + extra, n, g.data());
    pb.Init(n + extra, n, b.data());
    ASSERT_EQ(Create_rgb_Testbild(&v, 7, &pr, &pg, &pb, M, 5, extra, 1000), 1);
    // Without the extra rows the planes are 22 x 12 and no longer fit. The picture of the first
    // call has to survive this, since the checks below read it.
    ASSERT_EQ(Create_rgb_Testbild(&v, &pr, &pg, &pb, M), -1); // not square
    // White entry 7 is neutral: all strip rows the same grey ramp, rising toward 1000.
    for (int row = n; row < n + extra; ++row)
        for (int j = 0; j < n; ++j) {
            const size_t at = size_t(row) * n + j;
            EXPECT_EQ(r[at], r[size_t(n) * n + j]);
            EXPECT_EQ(r[at], g[at]);
            EXPECT_EQ(r[at], b[at]);
        }
    EXPECT_EQ(r[size_t(n) * n], 0);
    EXPECT_GT(r[size_t(n) * n + n - 1], 900);
    // The ramp must stop short of its maximum: 11 steps of 1000 / 12 would end near 916, whereas
    // steps of 1000 / 11 would reach 1000 and fail.
    EXPECT_LT(r[size_t(n) * n + n - 1], 1000);
    // The neutral marker sits in the black half with the colour (M/3, M/3, M/3).
    const int third = static_cast<int>((1.0 / 3.0) * M);
    bool neutral = false;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (r[size_t(i) * n + j] == third && g[size_t(i) * n + j] == third) neutral = true;
    EXPECT_TRUE(neutral);
}

TEST(RGBTestbild, NoStripForAZeroSumWhiteOrNoExtraRows) {
    const int n = 6;
    Sensor_RGBVektor v;
    v.AddRGB(0, 0, 0);
    TestbildPlanes p(n + 3, n);
    ASSERT_EQ(Create_rgb_Testbild(&v, 0, &p.pr, &p.pg, &p.pb, 1000, 2, 3, 500), 1);
    for (int row = n; row < n + 3; ++row)
        for (int j = 0; j < n; ++j) EXPECT_EQ(p.r[p.at(row, j)], kUntouched);
    TestbildPlanes q(n, n);
    // Empties the list so that the next colour lands at index 0, the entry both calls name as
    // white.
    v.count = 0;
    v.AddRGB(1, 2, 3);
    ASSERT_EQ(Create_rgb_Testbild(&v, 0, &q.pr, &q.pg, &q.pb, 1000, 0, 0, 500), 1);
    // No marker for half 0: the upper half stays black.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) EXPECT_EQ(q.r[q.at(i, j)], 0);
}

} // namespace
