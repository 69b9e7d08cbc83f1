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

// ---- the further members and the second form

// The second form as its description gives it: E with the diagonals when asked, on the area grown by the mask's
// half-width; edge pixels kept; flat ones the weighted mean of the flat mask pixels (mode 0) or of the flat ones
// 4-connected to them (other modes); outside the area, or where the mask leaves the image, the input.
struct SecondForm {
    bool diagonals = false;
    CBereich area; // all 0: the whole image
    int mode = 1;
    unsigned short w[7][7];
    SecondForm() {
        for (auto& row : w)
            for (auto& v : row)
                v = 1;
    }
};

TestPlane RefSecond(const TestPlane& I, const TolunSettings& s, const SecondForm& f) {
    const int H = I.rows, W = I.cols, h = s.mask / 2;
    const bool whole = f.area.firstRow == 0 && f.area.firstColumn == 0 && f.area.lastRow == 0 && f.area.lastColumn == 0;
    const int r0 = whole ? 0 : std::max(f.area.firstRow, 0), c0 = whole ? 0 : std::max(f.area.firstColumn, 0);
    const int r1 = whole ? H - 1 : std::min(f.area.lastRow, H - 1), c1 = whole ? W - 1 : std::min(f.area.lastColumn, W - 1);
    const std::vector<double> table = RefTable(s);
    auto term = [](int d, double t) { return std::min(255, int(std::floor(d * t))); };
    TestPlane E(H, W), O = I;
    for (int y = std::max(r0 - h, 1); y <= std::min(r1 + h, H - 2); ++y)
        for (int x = std::max(c0 - h, 1); x <= std::min(c1 + h, W - 2); ++x) {
            auto p = [&](int dy, int dx) { return int(I.at(y + dy, x + dx)); };
            const double t = table[std::min<size_t>(I.at(y, x), table.size() - 1)];
            int e = term(std::abs((p(-1, -1) + 2 * p(-1, 0) + p(-1, 1)) - (p(1, -1) + 2 * p(1, 0) + p(1, 1))), t) +
                    term(std::abs((p(-1, -1) + 2 * p(0, -1) + p(1, -1)) - (p(-1, 1) + 2 * p(0, 1) + p(1, 1))), t);
            if (f.diagonals)
                e += term(std::abs((p(-1, 0) + 2 * p(-1, -1) + p(0, -1)) - (p(1, 0) + 2 * p(1, 1) + p(0, 1))), t) +
                     term(std::abs((p(-1, 0) + 2 * p(-1, 1) + p(0, 1)) - (p(1, 0) + 2 * p(1, -1) + p(0, -1))), t);
            E.at(y, x) = uint16_t(e);
        }
    for (int y = std::max(r0, h); y <= std::min(r1, H - 1 - h); ++y)
        for (int x = std::max(c0, h); x <= std::min(c1, W - 1 - h); ++x) {
            if (E.at(y, x) != 0)
                continue;
            double sum = 0;
            long long n = 0;
            std::vector<char> seen(size_t(s.mask * s.mask), 0);
            std::function<void(int, int)> visit = [&](int a, int b) {
                if (a < -h || a > h || b < -h || b > h || seen[size_t((a + h) * s.mask + b + h)] ||
                    E.at(y + a, x + b) != 0)
                    return;
                seen[size_t((a + h) * s.mask + b + h)] = 1;
                sum += double(f.w[3 + a][3 + b]) * I.at(y + a, x + b), n += f.w[3 + a][3 + b];
                if (f.mode != 0)
                    visit(a - 1, b), visit(a + 1, b), visit(a, b - 1), visit(a, b + 1);
            };
            if (f.mode == 0) {
                for (int a = -h; a <= h; ++a)
                    for (int b = -h; b <= h; ++b)
                        visit(a, b);
            } else {
                visit(0, 0);
            }
            if (n > 0)
                O.at(y, x) = uint16_t(std::trunc(sum / double(n)));
        }
    return O;
}

// A diagonal step with noise on both sides and a few bright dots.
TestPlane DiagonalScene(int rows, int cols, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> noise(-5, 5), spot(0, 60);
    TestPlane p(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            p.at(y, x) = uint16_t((x + y < (rows + cols) / 2 ? 1500 : 5200) + noise(gen) + (spot(gen) == 0 ? 3000 : 0));
    return p;
}

struct SecondCase {
    const char* name;
    TolunSettings s;
    bool diagonals;
    CBereich area;
    int mode;
    int filterType;
};

class TolunSecondForm : public ::testing::TestWithParam<SecondCase> {};

// Work() on the planes of SetInputOutput takes the second form whenever one of its settings is set, and equals
// the reference; the mask weights of SetFilterTyp(1) weight its means.
TEST_P(TolunSecondForm, EqualsItsReference) {
    const SecondCase c = GetParam();
    const TestPlane in = DiagonalScene(21, 24, 3);
    CNoisefilterTOLUN f;
    Set(f, c.s);
    f.directionFlag = c.diagonals;
    f.explicitArea = c.area;
    f.mode = c.mode;
    ASSERT_EQ(f.SetFilterTyp(c.filterType), 0);
    SecondForm want;
    want.diagonals = c.diagonals;
    want.area = c.area;
    want.mode = c.mode;
    std::copy(&f.maskWeights[0][0], &f.maskWeights[0][0] + 49, &want.w[0][0]);
    TestPlane inCopy = in, out(21, 24, 0x5A5A);
    ASSERT_EQ(f.SetInputOutput(inCopy.get(), out.get()), 0);
    ASSERT_EQ(f.Work(), 0);
    EXPECT_EQ(firstMismatch(out, RefSecond(in, c.s, want)), "");
    EXPECT_NE(firstMismatch(out, in), "") << "the form changes the image";
}

CBereich AreaOf(int r0, int c0, int r1, int c1) {
    CBereich a;
    a.firstRow = r0, a.firstColumn = c0, a.lastRow = r1, a.lastColumn = c1;
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TolunSecondForm,
    ::testing::Values(SecondCase{"DiagonalsWholeImage", {}, true, {}, 2, 0},
                      SecondCase{"RegionMode1", {16383, 0.01, 7, false, 0.05}, false, {}, 1, 0},
                      SecondCase{"FlatMeanMode0", {16383, 0.01, 3, false, 0.05}, false, {}, 0, 0},
                      SecondCase{"AreaOnly", {}, false, AreaOf(4, 6, 15, 20), 2, 0},
                      SecondCase{"AreaAtTheEdges", {16383, 0.02, 7, false, 0.05}, true, AreaOf(-3, 10, 8, 40), 1, 0},
                      SecondCase{"WeightsG3", {16383, 0.01, 3, false, 0.05}, true, {}, 0, 1},
                      SecondCase{"WeightsG5", {}, false, {}, 1, 1},
                      SecondCase{"WeightsG7", {16383, 0.01, 7, false, 0.05}, true, AreaOf(2, 2, 18, 18), 3, 1},
                      SecondCase{"ValuesAboveTheMaximum", {4000, 0.01, 5, false, 0.05}, true, {}, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The four-direction measure sees what the two-direction one misses: around the centre c the 1 2 1 sums of the
// rows above and below balance, and those of the columns left and right, but not those of the two corners across
// the first diagonal (c + 2k + 2k + 2 (2k) against c - ...: a difference of 4k).
TEST(CNoisefilterTOLUN, DiagonalsMarkEdgesTheTwoDirectionsMiss) {
    const int c = 1000, k = 40;
    TestPlane in(3, 3);
    in.px = {uint16_t(c + 2 * k), uint16_t(c - k), uint16_t(c),
             uint16_t(c - k),     uint16_t(c),     uint16_t(c + k),
             uint16_t(c),         uint16_t(c + k), uint16_t(c - 2 * k)};
    in.m.Init(3, 3, in.px.data());
    CNoisefilterTOLUN f;
    TestPlane out(3, 3);
    f.mode = 1;
    ASSERT_EQ(f.SetInputOutput(in.get(), out.get()), 0);
    ASSERT_EQ(f.Work(), 0);
    EXPECT_EQ(f.EdgeMeasure().row(1)[1], 0) << "two directions";
    f.directionFlag = true;
    ASSERT_EQ(f.Work(), 0);
    // 4k x 12.5 / c = 2.
    EXPECT_EQ(f.EdgeMeasure().row(1)[1], 2) << "four directions";
    EXPECT_EQ(f.FlatMark().row(1)[1], 0);
}

// The planes' constructor: with one size both planes are taken (edge factor 0.1, scale 1.25, its table) and Work()
// runs at once; otherwise there are none.
TEST(CNoisefilterTOLUN, ThePlanesConstructor) {
    const TestPlane in = Scene(20, 22, 4, 16383);
    TestPlane inCopy = in, out(20, 22);
    CNoisefilterTOLUN f(inCopy.get(), out.get());
    EXPECT_EQ(f.EdgeFactor(), 0.1);
    EXPECT_EQ(f.EdgeScale(), 1.25);
    const TolunSettings s{16383, 0.1, 5, false, 0.05};
    EXPECT_EQ(f.EdgeTable(), RefTable(s));
    ASSERT_EQ(f.Work(), 0);
    EXPECT_EQ(firstMismatch(out, RefProper(in, s)), "");
    EXPECT_EQ(f.EdgeMeasure().rows, 20);

    TestPlane other(20, 21);
    CNoisefilterTOLUN unequal(inCopy.get(), other.get());
    EXPECT_EQ(unequal.Work(), 1);
    EXPECT_EQ(unequal.EdgeFactor(), 0.01);
    CNoisefilterTOLUN none(nullptr, out.get());
    EXPECT_EQ(none.Work(), 1);
}

// SetEdgeFactor: the scale alone, the table as it was; SetFilterTyp: all ones, or G3, G5, G7 centred.
TEST(CNoisefilterTOLUN, EdgeFactorAloneAndFilterTypes) {
    CNoisefilterTOLUN f;
    const std::vector<double> before = f.EdgeTable();
    for (const auto& [factor, scale] : {std::pair{0.5, 0.25}, std::pair{-1.0, 16383.0}, std::pair{1.0, 0.0}}) {
        EXPECT_EQ(f.SetEdgeFactor(factor), 0);
        EXPECT_EQ(f.EdgeScale(), scale);
        EXPECT_EQ(f.EdgeFactor(), factor);
        EXPECT_EQ(f.EdgeTable(), before);
    }
    const std::vector<std::vector<int>> g3 = {{1, 1, 1}, {1, 4, 1}, {1, 1, 1}};
    const std::vector<std::vector<int>> g5 = {
        {0, 1, 1, 1, 0}, {1, 1, 2, 1, 1}, {1, 2, 6, 2, 1}, {1, 1, 2, 1, 1}, {0, 1, 1, 1, 0}};
    const std::vector<std::vector<int>> g7 = {{0, 1, 1, 1, 1, 1, 0}, {1, 1, 2, 2, 2, 1, 1}, {1, 2, 3, 5, 3, 2, 1},
                                              {1, 2, 5, 9, 5, 2, 1}, {1, 2, 3, 5, 3, 2, 1}, {1, 1, 2, 2, 2, 1, 1},
                                              {0, 1, 1, 1, 1, 1, 0}};
    for (const auto& [mask, table] : {std::pair{3, g3}, std::pair{5, g5}, std::pair{7, g7}}) {
        f.SetParameter(16383, 0.01, mask, false, 0.05);
        ASSERT_EQ(f.SetFilterTyp(1), 0);
        const int o = 3 - mask / 2;
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 7; ++j) {
                const bool inside = i >= o && i < o + mask && j >= o && j < o + mask;
                EXPECT_EQ(f.maskWeights[i][j], inside ? table[size_t(i - o)][size_t(j - o)] : 0)
                    << "mask " << mask << " at " << i << ", " << j;
            }
        EXPECT_EQ(f.SetFilterTyp(7), 1);
        EXPECT_EQ(f.maskWeights[3][3], table[size_t(mask / 2)][size_t(mask / 2)]) << "an unknown type changes nothing";
        ASSERT_EQ(f.SetFilterTyp(0), 0);
        for (int i = 0; i < 49; ++i)
            EXPECT_EQ((&f.maskWeights[0][0])[i], 1);
    }
    // The first form does not use the weights.
    const TestPlane in = Scene(18, 18, 9, 16383);
    TestPlane a(14, 14), b(14, 14);
    CBereich_Offset g = Region(2, 2, 15, 15);
    CNoisefilterTOLUN plain, weighted;
    weighted.SetFilterTyp(1);
    TestPlane in1 = in, in2 = in;
    ASSERT_EQ(plain.Work(&g, in1.get(), a.get()), 0);
    ASSERT_EQ(weighted.Work(&g, in2.get(), b.get()), 0);
    EXPECT_EQ(firstMismatch(a, b), "");
}

// The step members on the planes of the last Work(): InitMV5 / UpdateMV5 give S along a row, InitMVMask /
// UpdateMVMask the output row, the Connection forms the region mean of a flat pixel near an edge; the border
// copies advance both positions.
TEST(CNoisefilterTOLUN, TheStepsOneByOne) {
    const TestPlane in = Scene(19, 23, 12, 16383);
    for (const int mask : {3, 5, 7}) {
        CNoisefilterTOLUN f;
        Set(f, {16383, 0.01, mask, false, 0.05});
        TestPlane inCopy = in, out(19, 23);
        ASSERT_EQ(f.SetInputOutput(inCopy.get(), out.get()), 0);
        ASSERT_EQ(f.Work(), 0);
        const CI2Matrix& S = f.SmoothedEdgeMeasure();
        const CI2Matrix& E = f.EdgeMeasure();
        std::vector<uint16_t> e(E.data, E.data + E.rows * E.columns);
        for (int y = 3; y <= 15; ++y) {
            EXPECT_EQ(uint16_t(f.InitMV5(y, 3, e.data(), 23)), S.row(y)[3]) << y;
            for (int x = 4; x <= 19; ++x)
                ASSERT_EQ(uint16_t(f.UpdateMV5()), S.row(y)[x]) << y << ", " << x;
        }
        const int h = mask / 2, lo = 3 + h, hiX = 23 - 4 - h;
        bool sawRegion = false;
        for (int y = lo; y <= 19 - 4 - h; ++y) {
            const double first = mask == 3 ? f.InitMVMask3(y, lo) : mask == 5 ? f.InitMVMask5(y, lo) : f.InitMVMask7(y, lo);
            EXPECT_EQ(uint16_t(first), out.at(y, lo));
            for (int x = lo + 1; x <= hiX; ++x) {
                const double v = mask == 3 ? f.UpdateMVMask3(2) : mask == 5 ? f.UpdateMVMask5(2) : f.UpdateMVMask7(2);
                ASSERT_EQ(uint16_t(v), out.at(y, x)) << "mask " << mask << " at " << y << ", " << x;
                if (S.row(y)[x] != 0 && f.FlatMark().row(y)[x] == 1) {
                    const double region = mask == 3 ? f.Connection3() : mask == 5 ? f.Connection5() : f.Connection7();
                    ASSERT_EQ(uint16_t(region), out.at(y, x)) << "region at " << y << ", " << x;
                    sawRegion = true;
                }
            }
        }
        EXPECT_TRUE(sawRegion) << "mask " << mask;
    }
    CNoisefilterTOLUN f;
    const unsigned short src[6] = {1, 2, 3, 4, 5, 6};
    unsigned short dst[6] = {};
    const unsigned short* from = src;
    unsigned short* to = dst;
    f.BorderTopBottom(from, to, 2);
    f.BorderLeftRight(from, to, 3);
    EXPECT_EQ(from, src + 5);
    EXPECT_EQ(to, dst + 5);
    EXPECT_EQ(std::vector<unsigned short>(dst, dst + 6), (std::vector<unsigned short>{1, 2, 3, 4, 5, 0}));
}

} // namespace
