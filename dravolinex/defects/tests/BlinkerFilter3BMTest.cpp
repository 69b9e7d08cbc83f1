/*
 * Compares two contrast filters with a slow reference written directly from their rule, and with
 * values worked out by hand. A pixel is judged against eight neighbours two steps away: all must
 * lie on the same side of it in brightness and differ enough, and the output is then the smallest
 * contrast. The fourth form permits a limited number of misses. Hand-made images fix the
 * thresholds, refusals and saturation, while random images of many sizes cover the borders.
 */
#include "dravolinex/defects/BlinkerFilter3BM.h"

#include "BlinkerTestSupport.h"
#include "dravolinex/defects/BlinkerFilter4BM.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

using blk::BlinkerImage;

namespace {

// Difference relative to the darker value, scaled by 1024 and rounded down: 2000 against 1000 with
// k = 1 gives 1024000 / 1001 = 1022. A k of at least 1 keeps the divisor positive when the darker
// value is 0.
long long rel(int a, int b, int k) {
    return (long long)std::abs(a - b) * 1024 / (std::min(a, b) + k);
}

// Straight from the rule: neighbours W, N, NE, NW, E, S, SW, SE; W chooses the side.
BlinkerImage referenceFilter(const BlinkerImage& in, int t, int k, int misses, bool tolerant) {
    const int R = in.m.rows, C = in.m.columns;
    BlinkerImage out(R, C, 0);
    // W must stay at index 0, because it defines the side and is therefore exempt from the
    // wrong-side test below.
    const int dr[8] = {0, -2, -2, -2, 0, 2, 2, 2}, dc[8] = {-2, 0, 2, -2, 2, 0, -2, 2};
    // The left margin is 4 although the neighbours need just 2. Below 5 rows or 7 columns the
    // loops do not run and the result is all zero.
    for (int r = 2; r <= R - 3; ++r)
        for (int c = 4; c <= C - 3; ++c) {
            const int x = in.px[size_t(r) * C + c];
            const int w = in.px[size_t(r) * C + c - 2];
            const bool darker = w > x;
            long long best = LLONG_MAX;
            int missed = 0;
            bool ok = true;
            for (int i = 0; i < 8; ++i) {
                const int n = in.px[size_t(r + dr[i]) * C + c + dc[i]];
                const long long q = rel(x, n, k);
                // Equality is uneven: an equal neighbour is on the wrong side of a bright centre
                // but not of a dark one. Its contrast of 0 makes it a miss either way for
                // thresholds from 1.
                const bool wrongSide = i > 0 && (darker ? n < x : n >= x);
                // Missed neighbours count here too, so the tolerant result can lie below the
                // threshold.
                best = std::min(best, q);
                // The strict form needs a contrast above t, the tolerant one is content with
                // exactly t.
                if (tolerant ? (wrongSide || q < t) : (wrongSide || q <= t))
                    ++missed;
            }
            // The comparison is strict: misses = 1 allows no miss at all, and misses = 0 rejects
            // each pixel.
            if (tolerant)
                ok = missed < misses;
            else
                ok = missed == 0;
            // The added 1 keeps an accepted pixel whose smallest contrast is 0 apart from a
            // rejected one.
            if (ok)
                out.at(r, c) = uint16_t(std::min<long long>(tolerant ? best + 1 : best, 65535));
        }
    return out;
}

TEST(BlinkerFilter3BMTest, WorkedExamples) {
    BlinkerImage in(9, 11, 1000), out(9, 11, 7);
    in.at(4, 5) = 2000;
    ASSERT_EQ(BlinkerFilter3BM(100, 1, in.get(), out.get()), 1);
    EXPECT_EQ(out.at(4, 5), 1000 * 1024 / 1001); // 1022
    EXPECT_EQ(out.at(0, 0), 0);                  // cleared
    // Its contrast is also just 100 x 1024 / 2001 = 51, below the threshold of 100.
    in.at(2, 7) = 2100;                          // NE is brighter than the centre
    BlinkerFilter3BM(100, 1, in.get(), out.get());
    EXPECT_EQ(out.at(4, 5), 0);
    // A contrast of exactly 1024 (1024 x 1024 / (1000 + 24)) exceeds 1023 but not 1024.
    BlinkerImage exact(9, 11, 1000);
    exact.at(4, 5) = 2024;
    BlinkerFilter3BM(1023, 24, exact.get(), out.get());
    EXPECT_EQ(out.at(4, 5), 1024);
    BlinkerFilter3BM(1024, 24, exact.get(), out.get());
    EXPECT_EQ(out.at(4, 5), 0);
}

TEST(BlinkerFilter3BMTest, ToleratesMissesInTheFourthForm) {
    BlinkerImage in(9, 11, 1000), out(9, 11);
    in.at(4, 5) = 2000;
    in.at(6, 5) = 2000; // S equals the centre
    BlinkerFilter3BM(100, 1, in.get(), out.get());
    EXPECT_EQ(out.at(4, 5), 0);
    BlinkerFilter4BM(100, 1, 1, in.get(), out.get());
    EXPECT_EQ(out.at(4, 5), 0);
    BlinkerFilter4BM(100, 1, 2, in.get(), out.get());
    EXPECT_EQ(out.at(4, 5), 1); // 1 + the smallest contrast, that of S (0), below the threshold
    BlinkerFilter4BM(100, 1, 0, in.get(), out.get());
    EXPECT_EQ(out.at(4, 5), 0);
}

// Covers a zero threshold, a zero k, an output one column narrower and a null image. The outputs
// start at 7, so clearing them before the check would show.
TEST(BlinkerFilter3BMTest, RefusesBadArgumentsWithoutWriting) {
    BlinkerImage in(9, 11, 1000), out(9, 11, 7), small(9, 10, 7);
    EXPECT_EQ(BlinkerFilter3BM(0, 1, in.get(), out.get()), -1);
    EXPECT_EQ(BlinkerFilter3BM(1, 0, in.get(), out.get()), -1);
    EXPECT_EQ(BlinkerFilter3BM(1, 1, in.get(), small.get()), -1);
    EXPECT_EQ(BlinkerFilter3BM(1, 1, nullptr, out.get()), -1);
    EXPECT_EQ(BlinkerFilter4BM(0, 1, 1, in.get(), out.get()), -1);
    EXPECT_EQ(BlinkerFilter4BM(1, 1, 1, in.get(), small.get()), -1);
    EXPECT_EQ(out.at(0, 0), 7);
    EXPECT_EQ(small.at(0, 0), 7);
}

// Random mosaics with many outliers, every size from the smallest upward, odd widths included: both filters
// equal the reference and never reach past a row (the buffers are exact, for the sanitizers).
TEST(BlinkerFilter3BMTest, MatchReferenceOnOddAndEvenSizes) {
    blk::Lcg rng(7);
    for (int rows = 1; rows <= 12; ++rows)
        for (int cols = 1; cols <= 15; ++cols) {
            BlinkerImage in(rows, cols);
            // About one pixel in eight is an outlier over the 14-bit range; the rest stay near
            // 1000, so accepted and rejected pixels both have a chance to occur.
            for (auto& p : in.px)
                p = uint16_t(rng.next() % 8 == 0 ? rng.range(0, 16383) : rng.range(900, 1100));
            for (int misses : {1, 2, 3}) {
                BlinkerImage a(rows, cols), b(rows, cols);
                // An image too small to have an inner pixel still counts as success and gives
                // zeros.
                ASSERT_EQ(BlinkerFilter3BM(50, 20, in.get(), a.get()), 1);
                ASSERT_EQ(BlinkerFilter4BM(50, 20, misses, in.get(), b.get()), 1);
                EXPECT_EQ(a.px, referenceFilter(in, 50, 20, misses, false).px) << rows << "x" << cols;
                EXPECT_EQ(b.px, referenceFilter(in, 50, 20, misses, true).px) << rows << "x" << cols << " m" << misses;
            }
        }
}

TEST(BlinkerFilter3BMTest, LargeContrastsSaturate) {
    BlinkerImage in(9, 11, 0), out(9, 11);
    // The contrast of 67107840 must be clamped before it is narrowed to 16 bits; in the fourth
    // form this includes the added 1.
    in.at(4, 6) = 65535; // contrast 65535 * 1024 / 1
    BlinkerFilter3BM(1, 1, in.get(), out.get());
    EXPECT_EQ(out.at(4, 6), 65535);
    BlinkerFilter4BM(1, 1, 1, in.get(), out.get());
    EXPECT_EQ(out.at(4, 6), 65535);
}

} // namespace
