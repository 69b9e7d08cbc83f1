#include "dravolinex/filters/CNoisefilterTOLUN.h"

#include "dravolinex/foundation/tests/FastFilterTestSupport.h"
#include "dravolinex/testing/Region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using dlx::testing::Region;
using flt_test::firstMismatch;
using flt_test::TestPlane;

namespace {

struct TolunSettings {
    int maximum = 16383;
    double edgeFactor = 0.01;
    int mask = 5;
    bool tableMode = false;
    double tableFactor = 0.05;
};

// The edge table as the filter's description gives it.
std::vector<double> RefTable(const TolunSettings& s) {
    const double scale = s.edgeFactor > 0 && s.edgeFactor < 1 ? 0.125 / s.edgeFactor
                         : s.edgeFactor <= 0                  ? double(s.maximum)
                                                              : 0.0;
    const double g = s.tableFactor > 0 && s.tableFactor < 0.5 ? s.tableFactor : 0.05;
    std::vector<double> t(size_t(s.maximum) + 1, 0.0);
    const double knee = g * s.maximum;
    const long long k = s.tableMode ? static_cast<long long>(knee) : 0;
    for (int v = 1; v <= s.maximum; ++v)
        t[size_t(v)] = v < k ? scale * v / (knee * knee) : scale / v;
    return t;
}

// The filter proper on a padded image, word for word: E with saturated terms, S over 5 x 5, the three mask rules
// (the region by a recursive 4-connected search inside the mask).
TestPlane RefProper(const TestPlane& I, const TolunSettings& s) {
    const int H = I.rows, W = I.cols, h = s.mask / 2;
    const std::vector<double> table = RefTable(s);
    TestPlane E(H, W), S(H, W), F(H, W), O = I;
    auto term = [](int d, double t) { return std::min(255, int(std::floor(d * t))); };
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
            const int T = I.at(y - 1, x - 1) + 2 * I.at(y - 1, x) + I.at(y - 1, x + 1);
            const int B = I.at(y + 1, x - 1) + 2 * I.at(y + 1, x) + I.at(y + 1, x + 1);
            const int L = I.at(y - 1, x - 1) + 2 * I.at(y, x - 1) + I.at(y + 1, x - 1);
            const int R = I.at(y - 1, x + 1) + 2 * I.at(y, x + 1) + I.at(y + 1, x + 1);
            const double t = table[std::min<size_t>(I.at(y, x), table.size() - 1)];
            E.at(y, x) = uint16_t(term(std::abs(T - B), t) + term(std::abs(L - R), t));
            F.at(y, x) = E.at(y, x) == 0;
        }
    for (int y = 3; y < H - 3; ++y)
        for (int x = 3; x < W - 3; ++x) {
            int sum = 0;
            for (int a = -2; a <= 2; ++a)
                for (int b = -2; b <= 2; ++b)
                    sum += E.at(y + a, x + b);
            S.at(y, x) = uint16_t(sum / 25);
        }
    for (int y = 3 + h; y <= H - 4 - h; ++y)
        for (int x = 3 + h; x <= W - 4 - h; ++x) {
            double sum = 0;
            int n = 0;
            if (S.at(y, x) == 0) {
                for (int a = -h; a <= h; ++a)
                    for (int b = -h; b <= h; ++b)
                        if (S.at(y + a, x + b) == 0)
                            sum += I.at(y + a, x + b), ++n;
            } else if (F.at(y, x) == 0) {
                continue;
            } else {
                std::vector<char> seen(size_t(s.mask * s.mask), 0);
                std::function<void(int, int)> visit = [&](int a, int b) {
                    if (a < -h || a > h || b < -h || b > h || seen[size_t((a + h) * s.mask + b + h)] ||
                        F.at(y + a, x + b) != 1)
                        return;
                    seen[size_t((a + h) * s.mask + b + h)] = 1;
                    sum += I.at(y + a, x + b), ++n;
                    visit(a - 1, b), visit(a + 1, b), visit(a, b - 1), visit(a, b + 1);
                };
                visit(0, 0);
            }
            O.at(y, x) = uint16_t(std::trunc(sum / n));
        }
    return O;
}

// Row i of the padded image: index v of a line of n, clamped (one plane) or moved by 2 into the line (mosaic).
int Clamped(long long v, int n) {
    return int(std::clamp<long long>(v, 0, n - 1));
}
int ShiftedSameColour(long long v, int n) {
    while (v < 0)
        v += 2;
    while (v >= n)
        v -= 2;
    return int(v);
}

TestPlane RefWork(const TestPlane& in, const CBereich_Offset& g, const TolunSettings& s) {
    const int p = s.mask / 2 + 3, h = g.lastRow - g.firstRow + 1, w = g.lastColumn - g.firstColumn + 1;
    TestPlane P(h + 2 * p, w + 2 * p);
    for (int i = 0; i < P.rows; ++i)
        for (int j = 0; j < P.cols; ++j)
            P.at(i, j) = in.at(Clamped(g.firstRow - p + i, in.rows), Clamped(g.firstColumn - p + j, in.cols));
    const TestPlane O = RefProper(P, s);
    TestPlane out(h, w);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            out.at(i, j) = O.at(i + p, j + p);
    return out;
}

TestPlane RefWorkBM(const TestPlane& raw, const CBereich_Offset& g, const TolunSettings& s, TestPlane out) {
    const int p = s.mask / 2 + 3, h = g.lastRow - g.firstRow + 1, w = g.lastColumn - g.firstColumn + 1;
    for (int phase = 0; phase < 4; ++phase) {
        const int dr = phase / 2, dc = phase % 2;
        const int pr = (h - dr + 1) / 2, pc = (w - dc + 1) / 2;
        if (pr == 0 || pc == 0)
            continue;
        TestPlane P(pr + 2 * p, pc + 2 * p);
        for (int i = 0; i < P.rows; ++i)
            for (int j = 0; j < P.cols; ++j)
                P.at(i, j) = raw.at(ShiftedSameColour(g.firstRow + dr + 2LL * (i - p), raw.rows),
                                    ShiftedSameColour(g.firstColumn + dc + 2LL * (j - p), raw.cols));
        const TestPlane O = RefProper(P, s);
        for (int i = 0; i < pr; ++i)
            for (int j = 0; j < pc; ++j)
                out.at(dr + 2 * i, dc + 2 * j) = O.at(i + p, j + p);
    }
    return out;
}

// Flat patches with small noise, steps of several heights, a dark corner and single bright pixels: every rule of
// the mask has pixels to act on.
TestPlane Scene(int rows, int cols, uint32_t seed, int maximum) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> noise(-6, 6), spot(0, 99);
    TestPlane p(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            int v = x < cols / 3 ? 1200 : (y < rows / 2 ? 3000 : 900);
            if (x + y < 5)
                v = 12;
            v += noise(gen);
            if (spot(gen) == 0)
                v = maximum;
            p.at(y, x) = uint16_t(std::clamp(v, 0, 65535));
        }
    return p;
}

void Set(CNoisefilterTOLUN& f, const TolunSettings& s) {
    f.SetParameter(s.maximum, s.edgeFactor, s.mask, s.tableMode, s.tableFactor);
}

struct TolunRefCase {
    const char* name;
    TolunSettings s;
    int r0, c0, r1, c1;
};

class TolunAgainstReference : public ::testing::TestWithParam<TolunRefCase> {};

// Work and WorkBM equal the word-for-word reference: masks 3, 5, 7, table mode, regions at every edge of the
// image, odd sizes (all four phases of an odd mosaic) and a second call of one size over the kept planes.
TEST_P(TolunAgainstReference, OnePlaneAndMosaic) {
    const TolunRefCase c = GetParam();
    const TestPlane in = Scene(23, 27, 7, c.s.maximum);
    CNoisefilterTOLUN f;
    Set(f, c.s);
    CBereich_Offset g = Region(c.r0, c.c0, c.r1, c.c1);
    const int h = c.r1 - c.r0 + 1, w = c.c1 - c.c0 + 1;
    for (int round = 0; round < 2; ++round) {
        TestPlane out(h, w, 0xABCD);
        TestPlane in1 = in;
        ASSERT_EQ(f.Work(&g, in1.get(), out.get()), 0);
        EXPECT_EQ(firstMismatch(out, RefWork(in, g, c.s)), "") << "one plane, round " << round;
        TestPlane bm(h, w, 0x1234);
        ASSERT_EQ(f.WorkBM(&g, in1.get(), bm.get()), 0);
        EXPECT_EQ(firstMismatch(bm, RefWorkBM(in, g, c.s, TestPlane(h, w, 0x1234))), "") << "mosaic, round " << round;
        EXPECT_EQ(firstMismatch(in1, in), "") << "the input is only read";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TolunAgainstReference,
    ::testing::Values(TolunRefCase{"Mask5Inside", {}, 4, 5, 18, 21},
                      TolunRefCase{"Mask3TopLeft", {16383, 0.01, 3, false, 0.05}, 0, 0, 12, 10},
                      TolunRefCase{"Mask7BottomRight", {16383, 0.02, 7, false, 0.05}, 9, 12, 22, 26},
                      TolunRefCase{"TableMode", {16383, 0.01, 5, true, 0.2}, 0, 3, 22, 25},
                      TolunRefCase{"EdgesFromZero", {4095, -1.0, 5, false, 0.05}, 2, 0, 20, 26},
                      TolunRefCase{"OddMosaicWholeImage", {16383, 0.01, 5, false, 0.05}, 0, 0, 22, 26},
                      TolunRefCase{"SmallRegionBeyondEdges", {16383, 0.01, 7, false, 0.05}, -3, -2, 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A flat image: no edges, every mean a mean of equal values.
TEST(CNoisefilterTOLUN, FlatImageIsUnchanged) {
    CNoisefilterTOLUN f;
    TestPlane in(17, 19, 777), out(11, 13);
    CBereich_Offset g = Region(3, 2, 13, 14);
    ASSERT_EQ(f.Work(&g, in.get(), out.get()), 0);
    EXPECT_EQ(firstMismatch(out, TestPlane(11, 13, 777)), "");
    EXPECT_EQ(
        *std::max_element(f.EdgeMeasure().data, f.EdgeMeasure().data + f.EdgeMeasure().rows * f.EdgeMeasure().columns),
        0);
}

// On a step, black never counts as an edge (its table entry is 0), the pixels of the bright side next to it do;
// the edge pixels keep their values and the noisy flat pixels near it average with their own side only.
TEST(CNoisefilterTOLUN, StepEdgeKeepsEdgePixelsAndAveragesEachSideAlone) {
    TestPlane in(16, 16);
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> noise(-4, 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            in.at(y, x) = uint16_t(x < 8 ? 2000 + noise(gen) : 6000 + noise(gen));
    CNoisefilterTOLUN f;
    TestPlane out(16, 16);
    CBereich_Offset g = Region(0, 0, 15, 15);
    ASSERT_EQ(f.Work(&g, in.get(), out.get()), 0);
    EXPECT_EQ(firstMismatch(out, RefWork(in, g, TolunSettings{})), "");
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(out.at(y, 7), in.at(y, 7)) << y;
        EXPECT_EQ(out.at(y, 8), in.at(y, 8)) << y;
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(out.at(y, x) >= 4000, x >= 8) << "(" << y << ", " << x << ") mixed the two sides";
    }

    TestPlane dark(7, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            dark.at(y, x) = x < 3 ? 0 : 9000;
    TestPlane darkOut(7, 7);
    ASSERT_EQ(f.SetInputOutput(dark.get(), darkOut.get()), 0);
    ASSERT_EQ(f.Work(), 0);
    for (int y = 1; y < 6; ++y) {
        EXPECT_EQ(f.EdgeMeasure().row(y)[2], 0) << "black beside the step";
        EXPECT_GT(f.EdgeMeasure().row(y)[3], 0) << "the bright side of the step";
        EXPECT_EQ(f.FlatMark().row(y)[2], 1);
    }
}

// Three rows around a centre c on a 3 x 3 plane: E(1, 1) alone.
int CentreEdge(CNoisefilterTOLUN& f, std::vector<uint16_t> pixels) {
    TestPlane in(3, 3), out(3, 3);
    in.px = pixels;
    in.m.Init(3, 3, in.px.data());
    EXPECT_EQ(f.SetInputOutput(in.get(), out.get()), 0);
    EXPECT_EQ(f.Work(), 0);
    return f.EdgeMeasure().row(1)[1];
}

// With the defaults (edge scale 12.5) |T - B| counts from 8 % of the centre; c = 10 with |T - B| = 205 gives
// 256.25, which saturates at 255 and so stays an edge.
TEST(CNoisefilterTOLUN, DefaultsCountAnEdgeFromEightPercentAndStrongTermsSaturate) {
    CNoisefilterTOLUN f;
    EXPECT_DOUBLE_EQ(f.EdgeScale(), 12.5);
    // T = 4040, B = 3960: 80 x 0.0125 = 1.
    EXPECT_EQ(CentreEdge(f, {1010, 1010, 1010, 1000, 1000, 1000, 990, 990, 990}), 1);
    // T = 4039: 79 x 0.0125 < 1, and |L - R| = 1 gives 0 too.
    EXPECT_EQ(CentreEdge(f, {1010, 1010, 1009, 1000, 1000, 1000, 990, 990, 990}), 0);
    EXPECT_EQ(CentreEdge(f, {61, 61, 62, 10, 10, 10, 10, 10, 10}), 255 + 1);
    EXPECT_EQ(f.FlatMark().row(1)[1], 0);
}

// An edge factor of 1 or more makes scale 0: no pixel is an edge and the filter is a plain m x m mean of the
// image with repeated edge pixels.
TEST(CNoisefilterTOLUN, EdgeFactorOfOneOrMoreIsAPlainMaskMean) {
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> d(0, 16383);
    TestPlane in(14, 15);
    for (auto& v : in.px)
        v = uint16_t(d(gen));
    for (const int mask : {3, 5, 7})
        for (const double factor : {1.0, 4.0}) {
            CNoisefilterTOLUN f;
            f.SetParameter(16383, factor, mask, false, 0.05);
            EXPECT_EQ(f.EdgeScale(), 0.0);
            TestPlane out(12, 11);
            CBereich_Offset g = Region(1, 2, 12, 12);
            ASSERT_EQ(f.Work(&g, in.get(), out.get()), 0);
            TestPlane want(12, 11);
            const int h = mask / 2;
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 11; ++x) {
                    long long sum = 0;
                    for (int a = -h; a <= h; ++a)
                        for (int b = -h; b <= h; ++b)
                            sum += in.at(Clamped(1 + y + a, 14), Clamped(2 + x + b, 15));
                    want.at(y, x) = uint16_t(sum / (mask * mask));
                }
            EXPECT_EQ(firstMismatch(out, want), "") << "mask " << mask << " factor " << factor;
        }
}

// Settings: a mask size other than 3, 5, 7 keeps the last one; a table factor outside (0, 0.5) is 0.05; the edge
// scale follows the factor; the edge factor reads back as set.
TEST(CNoisefilterTOLUN, SettingsAreHeldInsideTheirRanges) {
    CNoisefilterTOLUN f;
    const std::vector<double> plain = RefTable({16383, 0.01, 5, true, 0.05});
    for (const double g : {0.0, -0.1, 0.5, 0.7, std::numeric_limits<double>::quiet_NaN()}) {
        f.SetParameter(16383, 0.01, 5, true, g);
        EXPECT_EQ(f.TableFactor(), 0.05) << g;
        EXPECT_EQ(f.EdgeTable(), plain) << g;
    }
    f.SetParameter(16383, 0.01, 7, true, 0.25);
    EXPECT_EQ(f.EdgeTable(), RefTable({16383, 0.01, 7, true, 0.25}));
    for (const int mask : {4, 0, -3, 9, 1 << 30}) {
        f.SetParameter(16383, 0.01, mask, false, 0.05);
        EXPECT_EQ(f.MaskSize(), 7) << mask;
    }
    f.SetParameter(1000, -2.0, 3, false, 0.05);
    EXPECT_EQ(f.EdgeScale(), 1000.0);
    int maximum = 0, mask = 0;
    double factor = 0, tableFactor = 0;
    bool mode = true;
    f.GetParameter(&maximum, &factor, &mask, &mode, &tableFactor);
    EXPECT_EQ(maximum, 1000);
    EXPECT_EQ(factor, -2.0);
    EXPECT_EQ(mask, 3);
    EXPECT_FALSE(mode);
    EXPECT_EQ(tableFactor, 0.05);
    EXPECT_EQ(f.EdgeTable().size(), 1001u);
}

// Values above the maximum take the table's last entry (ASan watches the reads), a maximum below 1 or an output
// without the region's size writes nothing, and a huge maximum keeps the table at 65536 entries.
TEST(CNoisefilterTOLUN, OutsideValuesAndRefusals) {
    TestPlane in = Scene(12, 12, 5, 65535);
    for (auto& v : in.px)
        v = uint16_t(v * 20);
    TolunSettings s{1000, 0.01, 5, true, 0.3};
    CNoisefilterTOLUN f;
    Set(f, s);
    TestPlane out(12, 12);
    CBereich_Offset g = Region(0, 0, 11, 11);
    ASSERT_EQ(f.Work(&g, in.get(), out.get()), 0);
    EXPECT_EQ(firstMismatch(out, RefWork(in, g, s)), "");
    TestPlane bm(12, 12);
    ASSERT_EQ(f.WorkBM(&g, in.get(), bm.get()), 0);

    TestPlane untouched(12, 12, 42);
    CNoisefilterTOLUN zero;
    Set(zero, {0, 0.01, 5, false, 0.05});
    EXPECT_EQ(zero.Work(&g, in.get(), untouched.get()), 1);
    EXPECT_EQ(zero.WorkBM(&g, in.get(), untouched.get()), 1);
    CBereich_Offset wrong = Region(0, 0, 10, 11);
    EXPECT_EQ(f.Work(&wrong, in.get(), untouched.get()), 1);
    EXPECT_EQ(f.WorkBM(&wrong, in.get(), untouched.get()), 1);
    EXPECT_EQ(f.Work(&g, nullptr, untouched.get()), 1);
    EXPECT_EQ(firstMismatch(untouched, TestPlane(12, 12, 42)), "");

    CNoisefilterTOLUN huge;
    Set(huge, {1 << 30, 0.01, 5, true, 0.05});
    EXPECT_EQ(huge.EdgeTable().size(), 65536u);
    ASSERT_EQ(huge.Work(&g, in.get(), out.get()), 0);
}

} // namespace
