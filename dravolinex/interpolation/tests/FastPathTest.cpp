// The row forms of D032's hot passes against the cell steps they replace, bit for bit: single rows on random
// and extreme values, and whole frames over all phases, odd and minimal sizes, in every path.

#include "WideForms.h"
#include "dravolinex/interpolation/BMFarbinterpolationD031.h"
#include "dravolinex/interpolation/ColourDifferenceRows.h"
#include "dravolinex/interpolation/ColourDifferenceSteps.h"
#include "dravolinex/interpolation/InverseLut.h"
#include "dravolinex/interpolation/RowKit.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace dlx::testing;
using Path = BMFarbinterpolationD032::Path;

// Values that stress the selects and the divisions: zero greens, equal neighbours, the ends of the 16-bit
// and of the difference range.
std::vector<uint16_t> RandomValues(size_t n, unsigned seed, bool extremes) {
    static const uint16_t kEdges[] = {0, 1, 2, 16382, 16383, 16384, 32767, 49151, 49152, 65534, 65535};
    std::mt19937 rng(seed);
    std::vector<uint16_t> v(n);
    for (uint16_t& x : v)
        x = extremes ? kEdges[rng() % std::size(kEdges)] : static_cast<uint16_t>(rng());
    return v;
}

TEST(DifferenceRows, InterpolationRowEqualsTheCellStep) {
    constexpr ptrdiff_t oc = 1101; // odd, so that a and b reach both parities
    constexpr ptrdiff_t rows = 5;
    struct Dir {
        ptrdiff_t a, b;
    };
    const Dir dirs[] = {{1, oc}, {oc - 1, oc + 1}, {3, oc}}; // the two shared-row patterns and neither
    for (const dlx::cpu::Target target : RunnableTargets()) {
        const dlx::cdiff::DifferenceRows& rowForms = dlx::cdiff::DifferenceRowsFor(target);
        for (unsigned seed = 1; seed <= 30; ++seed) {
            const bool extremes = seed % 2 == 0;
            // Small values (14-bit data around the offset) in every third round.
            std::vector<uint16_t> g = RandomValues(size_t(rows * oc), seed, extremes);
            std::vector<uint16_t> p = RandomValues(size_t(rows * oc), seed + 1000, extremes);
            if (seed % 3 == 0)
                for (size_t i = 0; i < g.size(); ++i) {
                    g[i] &= 0x3fff;
                    p[i] = static_cast<uint16_t>(8000 + (p[i] & 0x3fff));
                }
            // The whole range of the narrow form (greens below 2^14, differences below 2^15), its ends included.
            if (seed > 24)
                for (size_t i = 0; i < g.size(); ++i) {
                    g[i] &= 0x3fff;
                    p[i] &= 0x7fff;
                }
            for (const Dir d : dirs)
                for (const ptrdiff_t n : {ptrdiff_t(1), ptrdiff_t(7), ptrdiff_t(540)}) {
                    const ptrdiff_t start = 2 * oc + 2;
                    std::vector<uint16_t> expected = p, actual = p;
                    for (ptrdiff_t i = 0; i < n; ++i)
                        dlx::cdiff::FarbDifferenzInterpolationGanzzahl(expected.data() + start + 2 * i,
                                                                       g.data() + start + 2 * i, d.a, d.b);
                    rowForms.interpolation(actual.data() + start, g.data() + start, n, d.a, d.b);
                    // The pair form on the same plane and on a second one (the plane reversed).
                    std::vector<uint16_t> other(p.rbegin(), p.rend()), otherExpected = other;
                    std::vector<uint16_t> pairFirst = p;
                    for (ptrdiff_t i = 0; i < n; ++i)
                        dlx::cdiff::FarbDifferenzInterpolationGanzzahl(otherExpected.data() + start + 2 * i,
                                                                       g.data() + start + 2 * i, d.a, d.b);
                    rowForms.interpolationPair(pairFirst.data() + start, other.data() + start, g.data() + start, n, d.a,
                                               d.b);
                    for (size_t i = 0; i < p.size(); ++i) {
                        ASSERT_EQ(actual[i], expected[i])
                            << "target " << dlx::cpu::NameOf(target) << " seed " << seed << " a " << d.a << " n " << n << " at " << i;
                        ASSERT_EQ(pairFirst[i], expected[i])
                            << "pair, target " << dlx::cpu::NameOf(target) << " seed " << seed << " at " << i;
                        ASSERT_EQ(other[i], otherExpected[i])
                            << "pair, target " << dlx::cpu::NameOf(target) << " seed " << seed << " at " << i;
                    }
                }
        }
    }
    DLX_SKIP_IF_NO_WIDE_FORMS();
}

// Curvature reduction along the row at sites 1 apart (sh = 2, the neighbours shared between sites) and 2 apart,
// on 16-bit values and on the narrow range.
TEST(DifferenceRows, CurvatureReductionRowEqualsTheCellStep) {
    constexpr ptrdiff_t oc = 1101;
    constexpr ptrdiff_t rows = 9;
    for (const dlx::cpu::Target target : RunnableTargets()) {
        const dlx::cdiff::DifferenceRows& rowForms = dlx::cdiff::DifferenceRowsFor(target);
        for (unsigned seed = 1; seed <= 12; ++seed) {
            std::vector<uint16_t> p = RandomValues(size_t(rows * oc), seed, seed % 2 == 0);
            if (seed > 8) // the narrow form's whole range (differences below 2^15), its ends included
                for (uint16_t& x : p)
                    x &= 0x7fff;
            for (const ptrdiff_t sh : {ptrdiff_t(2), ptrdiff_t(4)})
                for (const ptrdiff_t n : {ptrdiff_t(1), ptrdiff_t(7), ptrdiff_t(535)}) {
                    const ptrdiff_t start = 4 * oc + 4, sv = 2 * oc;
                    std::vector<uint16_t> expected = p, actual = p;
                    for (ptrdiff_t i = 0; i < n; ++i)
                        dlx::cdiff::FarbDifferenzKruemmungsreduktion(p.data() + start + 2 * i,
                                                                     expected.data() + start + 2 * i - 1, sh, sv);
                    rowForms.curvatureReduction(p.data() + start, actual.data() + start - 1, n, sh, sv);
                    ASSERT_EQ(actual, expected) << "target " << dlx::cpu::NameOf(target) << " seed " << seed << " sh " << sh << " n " << n;
                }
        }
    }
    DLX_SKIP_IF_NO_WIDE_FORMS();
}

// The single-precision quotients with their remainder checks against the integer division: every divisor up
// to 2^17, numerators at and beside the multiples where the float estimate can fall on either side, quotients
// up to 2^20, and the largest numerators the forms take (the plain one with 1/den, the raised one with its
// raised reciprocal).
TEST(RowKit, SinglePrecisionQuotientsEqualIntegerDivision) {
    struct Form {
        const char* name;
        long long maxNum;
        float (*reciprocal)(int);
        int (*quotient)(int, int, float);
    };
    const Form forms[] = {
        {"plain", (1LL << 31) - 128, [](int d) { return 1.0f / static_cast<float>(d); },
         [](int n, int d, float inv) { return dlx::rows::TruncQuotNonNegative(n, d, inv); }},
        {"raised", (1LL << 31) - 128, [](int d) { return dlx::rows::RaisedReciprocal(d); },
         [](int n, int d, float inv) { return dlx::rows::TruncQuotRaised(n, d, inv); }},
    };
    for (const Form& f : forms) {
        std::mt19937 rng(7);
        long long checked = 0;
        for (int den = 1; den <= (1 << 17); ++den) {
            const float inv = f.reciprocal(den);
            const long long maxNum = std::min<long long>(f.maxNum, (1LL << 20) * den - 1);
            const long long steps[] = {0, 1, 2, 3, 1000, maxNum / den / 2, maxNum / den - 1, maxNum / den};
            for (const long long k : steps)
                for (const long long off : {-1LL, 0LL, 1LL}) {
                    const long long num = std::clamp(k * den + off, 0LL, maxNum);
                    ASSERT_EQ(f.quotient(static_cast<int>(num), den, inv), static_cast<int>(num / den))
                        << f.name << " " << num << " / " << den;
                    ++checked;
                }
            const long long r = static_cast<long long>(rng() % static_cast<unsigned long long>(maxNum + 1));
            ASSERT_EQ(f.quotient(static_cast<int>(r), den, inv), static_cast<int>(r / den)) << f.name;
        }
        EXPECT_GT(checked, 3000000) << f.name;
    }
}

// The adaptation at raw sites 2 apart on 16-bit values, on extremes and on the narrow range (raw and greens
// below 2^14), raw and plane rows of different lengths.
TEST(DifferenceRows, AdaptationRowEqualsTheCellStep) {
    constexpr ptrdiff_t rc = 1103, oc = 1101, rows = 5;
    for (const dlx::cpu::Target target : RunnableTargets()) {
        const dlx::cdiff::DifferenceRows& rowForms = dlx::cdiff::DifferenceRowsFor(target);
        for (unsigned seed = 1; seed <= 12; ++seed) {
            std::vector<uint16_t> raw = RandomValues(size_t(rows * rc), seed, seed % 2 == 0);
            std::vector<uint16_t> g = RandomValues(size_t(rows * oc), seed + 500, seed % 2 == 0);
            if (seed > 6) {
                for (uint16_t& x : raw)
                    x &= 0x3fff;
                for (uint16_t& x : g)
                    x &= 0x3fff;
            }
            for (const ptrdiff_t n : {ptrdiff_t(1), ptrdiff_t(7), ptrdiff_t(540)}) {
                const ptrdiff_t rs = 2 * rc + 2, gs = 2 * oc + 2;
                std::vector<uint16_t> expected(size_t(rows * oc), 7), actual = expected;
                for (ptrdiff_t i = 0; i < n; ++i)
                    expected[size_t(gs + 2 * i)] = dlx::cdiff::Store(
                        dlx::cdiff::FarbDifferenzAnpassung(raw.data() + rs + 2 * i, g.data() + gs + 2 * i, rc, oc));
                rowForms.adaptation(raw.data() + rs, g.data() + gs, actual.data() + gs, n, rc, oc);
                ASSERT_EQ(actual, expected) << "target " << dlx::cpu::NameOf(target) << " seed " << seed << " n " << n;
            }
        }
    }
    DLX_SKIP_IF_NO_WIDE_FORMS();
}

// The addition on 16-bit values and extremes, for limits on both sides of where its saturating form applies.
TEST(DifferenceRows, AdditionRowEqualsTheCellStep) {
    for (const dlx::cpu::Target target : RunnableTargets()) {
        const dlx::cdiff::DifferenceRows& rowForms = dlx::cdiff::DifferenceRowsFor(target);
        for (unsigned seed = 1; seed <= 4; ++seed) {
            const std::vector<uint16_t> p = RandomValues(1000, seed, seed % 2 == 0);
            const std::vector<uint16_t> g = RandomValues(1000, seed + 50, seed % 2 == 0);
            for (const int hi : {0, 1, 16383, 49151, 49152, 49153, 65535})
                for (const ptrdiff_t m : {ptrdiff_t(1), ptrdiff_t(17), ptrdiff_t(999)}) {
                    std::vector<uint16_t> expected = p, actual = p;
                    for (ptrdiff_t i = 0; i < m; ++i)
                        dlx::cdiff::FarbAddition(expected.data() + i, g.data() + i, hi);
                    rowForms.addition(actual.data(), g.data(), m, hi);
                    ASSERT_EQ(actual, expected) << "target " << dlx::cpu::NameOf(target) << " seed " << seed << " hi " << hi << " m " << m;
                }
        }
    }
    DLX_SKIP_IF_NO_WIDE_FORMS();
}

// The row forms compute the reciprocal table's entries as single-precision quotients: equal for every index the
// table holds and for the directly computed ones past it (below 2^24).
TEST(HueRows, ReciprocalTableEntriesAreFloatQuotients) {
    const float* lut = GetInverseLut();
    ASSERT_EQ(dlx::InverseOf(lut, 0), 1.0f);
    for (long long i = 1; i < (1LL << 24); ++i) {
        const float q = 1.0f / static_cast<float>(i);
        if (dlx::InverseOf(lut, i) != q)
            FAIL() << "entry " << i;
    }
}

struct FastOutputs {
    Plane r, g, b;
    FastOutputs(int rows, int columns) : r(rows, columns, 7), g(rows, columns, 7), b(rows, columns, 7) {}
};

FastOutputs RunFastD032(Path path, Plane raw, CBereich_Offset region, int maxValue, int iterations,
                        dlx::cpu::Target target = dlx::cpu::Target::kBaseline) {
    BMFarbinterpolationD032 v;
    v.SetPath(path, target);
    v.MaxGrauwert = maxValue;
    int ints[9] = {0, 0, 0, 0, iterations, 1, 100, 1, 0};
    v.SetParameter(ints, nullptr);
    FastOutputs out(raw.rows, raw.columns);
    CI2Matrix rm = AsMatrix(raw), R = AsMatrix(out.r), G = AsMatrix(out.g), B = AsMatrix(out.b);
    EXPECT_EQ(v.Interpolate(&region, &rm, &R, &G, &B), 0);
    return out;
}

// First differing position of two planes, or "" when equal.
std::string FirstDifference(const Plane& a, const Plane& b) {
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.columns; ++x)
            if (a.at(y, x) != b.at(y, x))
                return "at " + std::to_string(y) + "," + std::to_string(x) + ": " + std::to_string(a.at(y, x)) +
                       " instead of " + std::to_string(b.at(y, x));
    return "";
}

struct FastFrameCase {
    int rows, columns;
    int maxValue;
    int iterations;
};

class D032Paths : public ::testing::TestWithParam<FastFrameCase> {};

TEST_P(D032Paths, RowFormsEqualTheCellSteps) {
    const FastFrameCase c = GetParam();
    for (int phase = 0; phase < 4; ++phase) {
        const RgbImage truth = MakeScene(Scene::Edges, c.rows, c.columns, c.maxValue);
        const Plane mosaic = Mosaic(truth, phase);
        Plane noisy = mosaic;
        std::mt19937 rng(unsigned(phase + 1));
        for (uint16_t& x : noisy.values)
            x = static_cast<uint16_t>(rng() % (c.maxValue + 1));
        for (const Plane* raw : {static_cast<const Plane*>(&mosaic), static_cast<const Plane*>(&noisy)}) {
            const CBereich_Offset region = Region(0, 0, c.rows - 1, c.columns - 1, phase);
            const FastOutputs ref = RunFastD032(Path::kCells, *raw, region, c.maxValue, c.iterations);
            for (const dlx::cpu::Target target : RunnableTargets()) {
                // the baseline path, then the wide path on each wider target
                const Path path = target == dlx::cpu::Target::kBaseline ? Path::kBaseline : Path::kWide;
                const FastOutputs out = RunFastD032(path, *raw, region, c.maxValue, c.iterations, target);
                const char* name = dlx::cpu::NameOf(target);
                const char* input = raw == &mosaic ? "scene" : "noise";
                EXPECT_EQ(FirstDifference(out.r, ref.r), "") << name << " " << input << " phase " << phase << " red";
                EXPECT_EQ(FirstDifference(out.g, ref.g), "") << name << " " << input << " phase " << phase << " green";
                EXPECT_EQ(FirstDifference(out.b, ref.b), "") << name << " " << input << " phase " << phase << " blue";
            }
        }
    }
    DLX_SKIP_IF_NO_WIDE_FORMS();
}

INSTANTIATE_TEST_SUITE_P(Frames, D032Paths,
                         ::testing::Values(FastFrameCase{1, 1, 16383, 1}, FastFrameCase{2, 2, 16383, 1},
                                           FastFrameCase{5, 3, 16383, 1}, FastFrameCase{31, 27, 16383, 1},
                                           FastFrameCase{54, 61, 16383, 0}, FastFrameCase{67, 93, 16383, 1},
                                           FastFrameCase{70, 64, 65535, 1}, FastFrameCase{61, 129, 16383, 3},
                                           // rows of several chunks, the last one partial
                                           FastFrameCase{12, 605, 16383, 1}, FastFrameCase{12, 605, 65535, 1}),
                         [](const ::testing::TestParamInfo<FastFrameCase>& i) {
                             return std::to_string(i.param.rows) + "x" + std::to_string(i.param.columns) + "_max" +
                                    std::to_string(i.param.maxValue) + "_n" + std::to_string(i.param.iterations);
                         });

} // namespace
