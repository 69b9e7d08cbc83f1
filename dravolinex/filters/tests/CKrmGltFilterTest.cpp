/*
 * Checks the CKrmGlt smoothing filters sample by sample against a slow reference model. rule
 * computes one interior sample in 64-bit integers, referenceKrm applies it over a region and
 * copies the plane's border, and the parameterised tests compare each variant's output with that
 * result. Further tests cover constant planes, refused calls, hand-computed edge and point cases,
 * and the lower limit of the offset.
 */
#include "dravolinex/filters/CKrmGltFilter000.h"
#include "dravolinex/foundation/tests/FastFilterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

using flt_test::firstMismatch;
using flt_test::randomPlane;
using flt_test::TestPlane;

namespace {

enum KrmVariant { k000, k001, k002, k006, k008 };

// setting is the shift for k001 and the constructor's offset for k006 and k008; k002 and k000
// ignore it, and k000 is reached through default.
std::unique_ptr<CKrmGltFilter000> makeKrmFilter(KrmVariant v, int setting) {
    switch (v) {
    case k001: {
        auto f = std::make_unique<CKrmGltFilter001>();
        f->KrmShift = setting;
        return f;
    }
    case k002:
        return std::make_unique<CKrmGltFilter002>();
    case k006:
        return std::make_unique<CKrmGltFilter006>(setting);
    case k008:
        return std::make_unique<CKrmGltFilter008>(setting);
    default:
        return std::make_unique<CKrmGltFilter000>();
    }
}

// One pixel by the rules as written, in plain long long arithmetic.
long long rule(KrmVariant v, int setting, const TestPlane& p, int i, int j) {
    // Reads all eight neighbours without a bounds check, so (i, j) must not lie on the plane's
    // outermost rows or columns.
    const long long m = p.at(i, j), l = p.at(i, j - 1), r = p.at(i, j + 1), u = p.at(i - 1, j), d = p.at(i + 1, j);
    const long long ul = p.at(i - 1, j - 1), ur = p.at(i - 1, j + 1), dl = p.at(i + 1, j - 1), dr = p.at(i + 1, j + 1);
    // Second differences: zero where the samples run in a straight line, large across an edge or
    // at a point.
    long long kh = std::llabs(2 * m - l - r), kv = std::llabs(2 * m - u - d), k1 = std::llabs(2 * m - ul - dr),
              k2 = std::llabs(2 * m - ur - dl);
    long long ah = (l + 2 * m + r) >> 2, av = (u + 2 * m + d) >> 2, a1 = (ul + 2 * m + dr) >> 2,
              a2 = (ur + 2 * m + dl) >> 2;
    // The weights are crossed: each mean is multiplied by the other direction's curvature, so the
    // smoother direction dominates. With kh = 30 and kv = 10 the vertical mean counts three times
    // as much as the horizontal one. When both are zero, the plain mean avoids a division by zero.
    auto axis = [&] { return kh + kv > 0 ? (kv * ah + kh * av) / (kh + kv) : (ah + av) >> 1; };
    if (v == k000)
        return axis();
    // The comparison is strict, so a flat neighbourhood (0 < 0) keeps m. With setting 2, the
    // larger diagonal curvature must be below a quarter of the larger axis curvature before
    // anything is smoothed.
    if (v == k001)
        return std::max(k1, k2) < (std::max(kh, kv) >> setting) ? axis() : m;
    // Only the means drop the centre sample; the curvatures above still include it.
    if (v == k008)
        ah = (l + r) >> 1, av = (u + d) >> 1, a1 = (ul + dr) >> 1, a2 = (ur + dl) >> 1;
    if (v == k006 || v == k008) {
        // An offset of at least 1 makes every curvature positive, so each pair sum is at least 2
        // and Wd and Wa are at least 1. None of the divisions below can then be by zero.
        const long long e = setting > 0 ? setting : 1;
        kh += e, kv += e, k1 += e, k2 += e;
        const long long D = (k2 * a1 + k1 * a2) / (k1 + k2), Wd = 2 * k1 * k2 / (k1 + k2);
        const long long A = (kv * ah + kh * av) / (kh + kv), Wa = 2 * kh * kv / (kh + kv);
        return (D * Wa + A * Wd) / (Wd + Wa);
    }
    // Without an offset, a pair whose curvatures are both zero keeps m with weight 0. If only the
    // diagonals are flat, the last line gives D * Wa / Wa = m.
    long long D = m, Wd = 0, A = m, Wa = 0;
    if (std::max(k1, k2) > 0)
        D = (k2 * a1 + k1 * a2) / (k1 + k2), Wd = 2 * k1 * k2 / (k1 + k2);
    if (std::max(kh, kv) > 0)
        A = (kv * ah + kh * av) / (kh + kv), Wa = 2 * kh * kv / (kh + kv);
    // Both weights are also zero when each pair has just one flat direction, for instance kv = 0
    // and k1 = 0, so the fallback averages two real means there.
    return Wd + Wa > 0 ? (D * Wa + A * Wd) / (Wd + Wa) : (D + A) >> 1;
}

// The region [r0, r1] x [c0, c1] of in as the filter should give it: samples on the plane's outermost rows and
// columns unchanged, every other sample by its rule.
TestPlane referenceKrm(KrmVariant v, int setting, const TestPlane& in, int r0, int c0, int r1, int c1) {
    TestPlane out(r1 - r0 + 1, c1 - c0 + 1);
    for (int i = r0; i <= r1; ++i)
        for (int j = c0; j <= c1; ++j) {
            // Border means the edge of the plane, not of the region: a region edge inside the
            // plane is still filtered, using neighbours outside the region.
            const bool border = i == 0 || j == 0 || i == in.rows - 1 || j == in.cols - 1;
            out.at(i - r0, j - c0) = static_cast<uint16_t>(border ? in.at(i, j) : rule(v, setting, in, i, j));
        }
    return out;
}

struct KrmCase {
    KrmVariant v;
    int setting;
    const char* name;
};

class CKrmGlt : public ::testing::TestWithParam<KrmCase> {};

} // namespace

TEST_P(CKrmGlt, WholePlaneAndRegionsMatchTheRules) {
    const KrmCase c = GetParam();
    // 3 x 3 leaves a single interior sample, and 2 x 9 has none, so there the output must equal
    // the input.
    for (const auto& [rows, cols] : {std::pair{13, 17}, {3, 3}, {2, 9}, {24, 8}}) {
        // 14-bit noise with a few edges, and full 16-bit samples.
        for (const int maxValue : {16383, 65535}) {
            TestPlane in = randomPlane(rows, cols, rows * 31 + cols + maxValue, maxValue);
            for (int i = 0; i < rows; ++i)
                for (int j = cols / 2; j < cols; ++j)
                    in.at(i, j) = static_cast<uint16_t>(in.at(i, j) / 4);
            TestPlane out(rows, cols, 1);
            auto f = makeKrmFilter(c.v, c.setting);
            ASSERT_EQ(f->Glaettung(in.get(), out.get()), 0);
            EXPECT_EQ(firstMismatch(out, referenceKrm(c.v, c.setting, in, 0, 0, rows - 1, cols - 1)), "")
                << rows << " x " << cols << " max " << maxValue;
        }
    }
    // Regions away from the border (every pixel filtered, neighbours read outside), touching one or two sides,
    // into an output wider than the region (rows addressed with the output's own stride).
    TestPlane in = randomPlane(20, 25, 5, 16383);
    struct Region {
        int r0, c0, r1, c1;
    };
    // Bounds are inclusive and row first. {1, 1, 18, 23} is exactly the interior, and {0, 0, 0,
    // 24} is the top row alone, which is only copied.
    for (const Region g : {Region{3, 4, 10, 15}, {0, 5, 6, 24}, {12, 0, 19, 7}, {1, 1, 18, 23}, {0, 0, 0, 24}}) {
        // One row and three columns larger than the region, prefilled with 7, so a write past the
        // region or a wrong stride shows up.
        TestPlane out(g.r1 - g.r0 + 2, g.c1 - g.c0 + 4, 7);
        CBereich region;
        // Init takes the column before the row, the reverse of Region's order.
        region.Init(g.c0, g.r0, g.c1, g.r1);
        auto f = makeKrmFilter(c.v, c.setting);
        ASSERT_EQ(f->Glaettung(&region, in.get(), out.get()), 0);
        const TestPlane want = referenceKrm(c.v, c.setting, in, g.r0, g.c0, g.r1, g.c1);
        for (int i = 0; i < out.rows; ++i)
            for (int j = 0; j < out.cols; ++j) {
                const bool inside = i < want.rows && j < want.cols;
                ASSERT_EQ(out.at(i, j), inside ? want.at(i, j) : 7)
                    << "region " << g.r0 << "," << g.c0 << " at " << i << "," << j;
            }
    }
}

// All curvatures are zero here, so this exercises the fallbacks of 000 and 002 and the strict
// comparison of 001; every mean is 4 * 12345 >> 2 or 2 * 12345 >> 1, with no rounding loss.
TEST_P(CKrmGlt, ConstantPlaneIsKept) {
    const KrmCase c = GetParam();
    TestPlane in(9, 11, 12345), out(9, 11);
    ASSERT_EQ(makeKrmFilter(c.v, c.setting)->Glaettung(in.get(), out.get()), 0);
    EXPECT_EQ(firstMismatch(out, in), "");
}

// A region that leaves the input, an empty one, an output smaller than the region and missing planes are refused
// with nothing written.
TEST_P(CKrmGlt, RefusalsWriteNothing) {
    const KrmCase c = GetParam();
    TestPlane in = randomPlane(10, 12, 3), out(10, 12, 9), small(9, 12, 9);
    auto f = makeKrmFilter(c.v, c.setting);
    struct Region {
        int r0, c0, r1, c1;
    };
    // In turn: starts above row 0, ends at row 10 when the last is 9, ends at column 12 when the
    // last is 11, and ends a row before it starts.
    for (const Region g : {Region{-1, 0, 5, 5}, {0, 0, 10, 11}, {0, 2, 9, 12}, {4, 6, 3, 8}}) {
        CBereich region;
        region.Init(g.c0, g.r0, g.c1, g.r1);
        EXPECT_EQ(f->Glaettung(&region, in.get(), out.get()), -1);
    }
    EXPECT_EQ(f->Glaettung(in.get(), small.get()), -1);
    EXPECT_EQ(f->Glaettung(in.get(), nullptr), -1);
    EXPECT_EQ(f->Glaettung(nullptr, in.get(), out.get()), -1);
    // Has to follow the refusals on the same filter object: had one of them left a region or
    // planes behind, this call could write, and the checks for 9 below would catch it.
    EXPECT_EQ(f->GlaettungPur(), 0); // nothing was prepared
    for (uint16_t v : out.px)
        ASSERT_EQ(v, 9);
    for (uint16_t v : small.px)
        ASSERT_EQ(v, 9);
}

// The names become part of the test names, so they must be unique and contain only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Variants, CKrmGlt,
                         ::testing::Values(KrmCase{k000, 0, "F000"}, KrmCase{k001, 0, "F001Shift0"},
                                           KrmCase{k001, 2, "F001Shift2"}, KrmCase{k002, 0, "F002"},
                                           KrmCase{k006, 1, "F006Offset1"}, KrmCase{k006, 40, "F006Offset40"},
                                           KrmCase{k008, 3, "F008Offset3"}),
                         [](const ::testing::TestParamInfo<KrmCase>& i) { return std::string(i.param.name); });

TEST(CKrmGltFilter, StepEdgeKeepsItsSidesAndIsolatedPointsStay) {
    // Left half 1000, right half 5000: next to the edge kh is large and kv 0, so the vertical mean (the value
    // itself) wins.
    TestPlane edge(6, 8);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 8; ++j)
            edge.at(i, j) = j < 4 ? 1000 : 5000;
    TestPlane out(6, 8);
    CKrmGltFilter000 f;
    // At column 3, ah = (1000 + 2000 + 5000) >> 2 = 2000 and kh = 4000, giving (0 * 2000 + 4000 *
    // 1000) / 4000 = 1000.
    ASSERT_EQ(f.Glaettung(edge.get(), out.get()), 0);
    EXPECT_EQ(firstMismatch(out, edge), "");

    // An isolated point: its diagonal curvature equals its axis curvature, so 001 with shift 0 keeps it.
    TestPlane point(5, 5, 100);
    // Each of the four curvatures at the point is 2 * 900 - 100 - 100 = 1600, and 1600 < 1600 is
    // false.
    point.at(2, 2) = 900;
    TestPlane kept(5, 5);
    CKrmGltFilter001 g;
    ASSERT_EQ(g.Glaettung(point.get(), kept.get()), 0);
    EXPECT_EQ(kept.at(2, 2), 900);
}

// Compares filter with filter instead of with rule, since the parameterised cases use only
// positive offsets for 006 and 008.
TEST(CKrmGltFilter, OffsetZeroOrBelowActsAsOne) {
    TestPlane in = randomPlane(12, 14, 8, 16383), a(12, 14), b(12, 14), c(12, 14), d(12, 14);
    ASSERT_EQ(CKrmGltFilter006(0).Glaettung(in.get(), a.get()), 0);
    ASSERT_EQ(CKrmGltFilter006(1).Glaettung(in.get(), b.get()), 0);
    ASSERT_EQ(CKrmGltFilter008(-4).Glaettung(in.get(), c.get()), 0);
    ASSERT_EQ(CKrmGltFilter008(1).Glaettung(in.get(), d.get()), 0);
    EXPECT_EQ(firstMismatch(a, b), "");
    EXPECT_EQ(firstMismatch(c, d), "");
}
