/*
 * Compares the fast Gauss, box, erosion and dilation filters with slow references that recompute
 * the whole window at each pixel. The references treat a plane as a set of one-dimensional
 * sequences: applySeq extracts each row or column, optionally split into even and odd samples for
 * the BM forms, and a SeqFilter transforms it. Two-dimensional references run the row pass first
 * and then the column pass; because each pass truncates, that order is part of the expected
 * result. Other tests cover hand-worked values, argument refusal, the six-plane forms and the
 * strip-wise sweep.
 */
#include "dravolinex/foundation/FastFilter.h"

#include "FastFilterTestSupport.h"

#include <functional>
#include <tuple>

using namespace flt_test;

namespace {

using Seq = std::vector<long long>;
using Filter3 = int (*)(int, CI2Matrix*, CI2Matrix*);
using Morph = int (*)(int, int, int, CI2Matrix*, CI2Matrix*);
// The typed constants select the three-argument overload; the bare name also covers the six-plane
// form and could not be deduced by an auto parameter.
constexpr Filter3 kGauss = SchnelleGaussMittelung;
constexpr Filter3 kKasten = SchnelleKastenMittelung;
constexpr Morph kErosion = SchnelleErosion;
constexpr Morph kDilatation = SchnelleDilatation;
using SeqFilter = std::function<Seq(const Seq&)>;

// Applies f to every row (columns=false) or column sequence; sameColour splits each into even and odd samples.
TestPlane applySeq(const TestPlane& in, bool columns, bool sameColour, const SeqFilter& f) {
    TestPlane out(in);
    int lines = columns ? in.cols : in.rows, len = columns ? in.rows : in.cols;
    for (int l = 0; l < lines; ++l) {
        // With sameColour the samples at 0, 2, 4 and at 1, 3, 5 are filtered as two separate
        // sequences, so neighbouring colours never mix.
        for (int start = 0; start < (sameColour ? 2 : 1); ++start) {
            int step = sameColour ? 2 : 1;
            Seq s;
            for (int i = start; i < len; i += step)
                s.push_back(columns ? in.at(i, l) : in.at(l, i));
            // f has to return as many samples as it was given, since o is indexed by the same walk
            // that filled s.
            Seq o = f(s);
            int k = 0;
            for (int i = start; i < len; i += step, ++k)
                (columns ? out.at(i, l) : out.at(l, i)) = uint16_t(o[k]);
        }
    }
    return out;
}

SeqFilter binomialShrink(int r) {
    return [r](const Seq& x) {
        long long n = x.size();
        Seq o(n);
        for (long long p = 0; p < n; ++p) {
            // The radius shrinks near the ends until the window fits, so the first and last
            // samples are kept as they are. For r = 1, {0, 0, 4, 0, 0} at p = 1 averages {0, 0, 4}
            // to {0, 2} and then to 1.
            long long rho = std::min<long long>({r, p, n - 1 - p});
            o[p] = binomialLevel(Seq(x.begin() + (p - rho), x.begin() + (p + rho + 1)));
        }
        return o;
    };
}

SeqFilter boxShrinkToInput(int r) {
    return [r](const Seq& x) {
        long long n = x.size();
        // Starts as a copy of the input, because the r samples at each end, where the window does
        // not fit, keep their value.
        Seq o(x);
        for (long long p = r; p <= n - 1 - r; ++p) {
            long long s = 0;
            for (long long q = p - r; q <= p + r; ++q)
                s += x[q];
            o[p] = s / (2 * r + 1);
        }
        return o;
    };
}

SeqFilter boxMirrored(int r) {
    return [r](const Seq& x) {
        long long n = x.size();
        Seq o(n);
        for (long long p = 0; p < n; ++p) {
            long long s = 0;
            // Positions beyond the ends are reflected about the end sample without repeating it:
            // -1 reads 1 and n reads n - 2. One reflection is enough only while r <= n - 1.
            for (long long q = p - r; q <= p + r; ++q)
                s += x[mirror(q, n)];
            o[p] = s / (2 * r + 1);
        }
        return o;
    };
}

// Row sums first, then column sums of those, which gives the sum over the square window. The r
// columns at the left and right edges keep their own pixel instead of a row sum, but still go
// through the column pass.
TestPlane refMorphology(const TestPlane& in, int r, int t, int v, bool erosion) {
    TestPlane rows = applySeq(in, false, false, [r](const Seq& x) {
        long long n = x.size();
        Seq o(x);
        for (long long p = r; p <= n - 1 - r; ++p) {
            long long s = 0;
            for (long long q = p - r; q <= p + r; ++q)
                s += x[q];
            o[p] = uint16_t(s);
        }
        return o;
    });
    return applySeq(rows, true, false, [r, t, v, erosion](const Seq& x) {
        long long n = x.size();
        // The r rows at the top and bottom are set to 0, unlike the edge columns of the row pass.
        Seq o(n, 0);
        for (long long p = r; p <= n - 1 - r; ++p) {
            long long s = 0;
            for (long long q = p - r; q <= p + r; ++q)
                s += x[q];
            // The two operations differ only in the comparison: with a sum equal to t, dilation
            // sets the pixel and erosion clears it.
            o[p] = (erosion ? s > t : s >= t) ? uint16_t(v) : 0;
        }
        return o;
    });
}

using Sizes = std::tuple<int, int, int>; // rows, columns, radius

class FastFilterExact : public ::testing::TestWithParam<Sizes> {};

TEST_P(FastFilterExact, EveryFormMatchesItsReference) {
    auto [rows, cols, r] = GetParam();
    TestPlane in = randomPlane(rows, cols, 1000u * rows + cols + r);
    auto check = [&](const char* name, auto fn, const TestPlane& want, bool inPlace) {
        // The fill of 7 makes pixels that the filter fails to write show up as mismatches.
        TestPlane out(rows, cols, 7);
        ASSERT_EQ(fn(r, in.get(), out.get()), 0) << name;
        EXPECT_EQ(firstMismatch(out, want), "") << name;
        // Source and destination are the same plane here, so the filter must not read back pixels
        // it has already replaced.
        if (inPlace) {
            TestPlane same(in);
            ASSERT_EQ(fn(r, same.get(), same.get()), 0) << name;
            EXPECT_EQ(firstMismatch(same, want), "") << name << " in place";
        }
    };
    bool gaussPlainFits = cols >= 2 * r + 1 && rows >= 2 * r + 1;
    // The BM forms see every second sample, so the window of 2r + 1 has to fit into half the
    // plane's width and height.
    bool gaussBMFits = cols / 2 >= 2 * r + 1 && rows / 2 >= 2 * r + 1;
    if (gaussPlainFits) {
        TestPlane want = applySeq(applySeq(in, false, false, binomialShrink(r)), true, false, binomialShrink(r));
        check("Gauss", kGauss, want, true);
        TestPlane wantBox = applySeq(applySeq(in, false, false, boxShrinkToInput(r)), true, false, boxShrinkToInput(r));
        check("Kasten", kKasten, wantBox, true);
        // 0 separates the comparisons, since a window of zeros passes s >= 0 but not s > 0. 70000
        // lies above any sum reachable here, as mask values end at 3, so the output must be all
        // zero.
        for (int t : {0, 3 * r, 70000}) {
            for (bool erosion : {true, false}) {
                TestPlane mask = randomPlane(rows, cols, 7u + t, 3);
                // Computed before the in-place call below overwrites the mask.
                TestPlane want2 = refMorphology(mask, r, t, 10, erosion);
                TestPlane out(rows, cols, 7);
                Morph f = erosion ? kErosion : kDilatation;
                ASSERT_EQ(f(r, t, 10, mask.get(), out.get()), 0);
                EXPECT_EQ(firstMismatch(out, want2), "") << (erosion ? "erosion t=" : "dilation t=") << t;
                ASSERT_EQ(f(r, t, 10, mask.get(), mask.get()), 0);
                EXPECT_EQ(firstMismatch(mask, want2), "") << "in place";
            }
        }
    }
    if (gaussBMFits) {
        TestPlane want = applySeq(applySeq(in, false, true, binomialShrink(r)), true, true, binomialShrink(r));
        check("GaussBM", SchnelleGaussMittelungBM, want, true);
    }
    if (rows / 2 >= 2 * r + 1) {
        TestPlane want = applySeq(in, true, true, binomialShrink(r));
        check("GaussBMSpalte", SchnelleGaussMittelungBMSpalte, want, true);
    }
    // Mirroring lets the window hang over the ends, so r + 1 samples of each colour are enough
    // instead of 2r + 1.
    if (cols / 2 >= r + 1 && rows / 2 >= r + 1 && r <= cols - 2 && r <= rows - 2) {
        TestPlane want = applySeq(applySeq(in, false, true, boxMirrored(r)), true, true, boxMirrored(r));
        check("KastenBM", SchnelleKastenMittelungBM, want, true);
    }
    // This form has a tighter limit that depends on the rows alone: 40 rows allow a radius up to
    // 40 / 4 - 4 = 6.
    if (r <= rows / 4 - 4) {
        TestPlane want = applySeq(in, true, true, boxMirrored(r));
        check("KastenBMSpalte", SchnelleKastenMittelungBMSpalte, want, true);
    }
}

// Includes tight fits: for 9 x 9 with radius 4 the plain window of 9 fills the whole line, and the
// BM Gauss is skipped because 9 / 2 = 4 is too short.
INSTANTIATE_TEST_SUITE_P(Sizes, FastFilterExact,
                         ::testing::Values(Sizes{40, 37, 1}, Sizes{41, 38, 2}, Sizes{33, 64, 3}, Sizes{64, 33, 5},
                                           Sizes{9, 9, 4}, Sizes{12, 11, 2}, Sizes{80, 600, 7}, Sizes{300, 21, 10},
                                           Sizes{7, 1100, 1}));

TEST(FastFilter, WorkedExamples) {
    // Every row is the same, so the column pass averages equal values and only the row pass shows
    // in the result.
    auto rowsOf = [](std::vector<uint16_t> row, int rows) {
        TestPlane p(rows, int(row.size()));
        for (int r = 0; r < rows; ++r)
            for (size_t c = 0; c < row.size(); ++c)
                p.at(r, int(c)) = row[c];
        return p;
    };
    auto expectRows = [](const TestPlane& p, std::vector<uint16_t> row) {
        for (int r = 0; r < p.rows; ++r)
            for (size_t c = 0; c < row.size(); ++c)
                ASSERT_EQ(p.at(r, int(c)), row[c]) << r << "," << c;
    };
    TestPlane g = rowsOf({0, 0, 4, 0, 0}, 3), go(3, 5);
    ASSERT_EQ(SchnelleGaussMittelung(1, g.get(), go.get()), 0);
    expectRows(go, {0, 1, 2, 1, 0});

    TestPlane b = rowsOf({0, 3, 0, 3}, 3), bo(3, 4);
    // The inner samples are (0 + 3 + 0) / 3 = 1 and (3 + 0 + 3) / 3 = 2; the ends keep 0 and 3.
    ASSERT_EQ(SchnelleKastenMittelung(1, b.get(), bo.get()), 0);
    expectRows(bo, {0, 1, 2, 3});

    // The even samples 10, 20, 30, 40 are averaged apart from the ones: (20 + 10 + 20) / 3 = 16 at
    // the left edge and (30 + 40 + 30) / 3 = 33 at the right, both by mirroring.
    TestPlane bm = rowsOf({10, 1, 20, 1, 30, 1, 40, 1}, 6), bmo(6, 8);
    ASSERT_EQ(SchnelleKastenMittelungBM(1, bm.get(), bmo.get()), 0);
    expectRows(bmo, {16, 1, 20, 1, 30, 1, 33, 1});

    // Constant planes stay constant, borders included.
    TestPlane c(30, 30, 12345), co(30, 30);
    for (Filter3 f : {kGauss, SchnelleGaussMittelungBM, SchnelleGaussMittelungBMSpalte, kKasten,
                      SchnelleKastenMittelungBM, SchnelleKastenMittelungBMSpalte}) {
        ASSERT_EQ(f(2, c.get(), co.get()), 0);
        EXPECT_EQ(firstMismatch(co, c), "");
    }
}

TEST(FastFilter, DilationAndErosionOfASinglePixel) {
    const int r = 3;
    TestPlane mask(40, 40), out(40, 40, 99);
    mask.at(20, 20) = 1;
    // With threshold 1 a single one in the window is enough, so the pixel grows into a 7 x 7
    // square of tens.
    ASSERT_EQ(SchnelleDilatation(r, 1, 10, mask.get(), out.get()), 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(out.at(y, x), (std::abs(y - 20) <= r && std::abs(x - 20) <= r) ? 10 : 0) << y << "," << x;
    // A sum of 1 is not above the threshold 1, so erosion removes the lone pixel altogether.
    ASSERT_EQ(SchnelleErosion(r, 1, 10, mask.get(), out.get()), 0);
    EXPECT_EQ(firstMismatch(out, TestPlane(40, 40)), "");
    mask.at(20, 21) = 1; // two ones in the window
    ASSERT_EQ(SchnelleErosion(r, 1, 10, mask.get(), out.get()), 0);
    EXPECT_EQ(out.at(20, 20), 10);
    for (int y : {0, 1, 2, 37, 38, 39})
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(out.at(y, x), 0);
}

TEST(FastFilter, ArgumentChecks) {
    TestPlane a(40, 40), b(40, 40, 5), other(40, 41);
    using F = Filter3;
    for (F f : {kGauss, SchnelleGaussMittelungBM, SchnelleGaussMittelungBMSpalte, kKasten, SchnelleKastenMittelungBM,
                SchnelleKastenMittelungBMSpalte}) {
        EXPECT_EQ(f(0, a.get(), b.get()), -2);
        EXPECT_EQ(f(1, a.get(), other.get()), -1);
        EXPECT_EQ(f(1, a.get(), nullptr), -1);
    }
    for (F f : {kGauss, SchnelleGaussMittelungBM, SchnelleGaussMittelungBMSpalte})
        EXPECT_EQ(f(1001, a.get(), b.get()), -2);
    // The box filter has no fixed upper radius; 1001 fails only because its window of 2003 does
    // not fit 40 columns.
    EXPECT_EQ(SchnelleKastenMittelung(1001, a.get(), b.get()), -3); // only the plane limits apply
    EXPECT_EQ(SchnelleKastenMittelungBMSpalte(6, a.get(), b.get()), 0);
    EXPECT_EQ(SchnelleKastenMittelungBMSpalte(7, a.get(), b.get()), -4);
    EXPECT_EQ(SchnelleErosion(0, 1, 1, a.get(), b.get()), -2);
    EXPECT_EQ(SchnelleDilatation(1, 1, 1, a.get(), other.get()), -1);

    // Radii that pass the documented limits but leave a sequence shorter than its window are refused and
    // write nothing.
    TestPlane small(40, 20), smallOut(40, 20, 5);
    // A window of 21 does not fit 20 columns. Too few columns give -3, too few rows -4, as the
    // tall cases show.
    EXPECT_EQ(SchnelleKastenMittelung(10, small.get(), smallOut.get()), -3);
    EXPECT_EQ(SchnelleErosion(15, 1, 1, small.get(), smallOut.get()), -3);
    EXPECT_EQ(SchnelleGaussMittelung(10, small.get(), smallOut.get()), -3);
    // Each colour has only 20 / 2 = 10 samples per row, one short of the window of 11.
    EXPECT_EQ(SchnelleGaussMittelungBM(5, small.get(), smallOut.get()), -3);
    EXPECT_EQ(SchnelleKastenMittelungBM(10, small.get(), smallOut.get()), -3);
    TestPlane tall(20, 40), tallOut(20, 40, 5);
    EXPECT_EQ(SchnelleKastenMittelung(10, tall.get(), tallOut.get()), -4);
    EXPECT_EQ(SchnelleGaussMittelungBMSpalte(5, tall.get(), tallOut.get()), -4);
    EXPECT_EQ(SchnelleKastenMittelungBM(10, tall.get(), tallOut.get()), -4);
    EXPECT_EQ(firstMismatch(smallOut, TestPlane(40, 20, 5)), "");
    EXPECT_EQ(firstMismatch(tallOut, TestPlane(20, 40, 5)), "");
}

TEST(FastFilter, SixPlaneFormsFilterEachPairAndReturnZero) {
    TestPlane i1 = randomPlane(20, 20, 1), i2 = randomPlane(20, 20, 2), i3 = randomPlane(20, 20, 3);
    TestPlane o1(20, 20), o2(20, 20), o3(20, 20), bad(21, 20, 4), w(20, 20);
    // The third output has the wrong size, yet the call returns 0: a refused pair is skipped
    // without being reported, and the other pairs are still filtered.
    EXPECT_EQ(SchnelleKastenMittelung(2, i1.get(), i2.get(), i3.get(), o1.get(), o2.get(), bad.get()), 0);
    SchnelleKastenMittelung(2, i2.get(), w.get());
    EXPECT_EQ(firstMismatch(o2, w), "");
    EXPECT_EQ(firstMismatch(bad, TestPlane(21, 20, 4)), "");
    EXPECT_EQ(SchnelleGaussMittelung(2, i1.get(), i2.get(), i3.get(), o1.get(), o2.get(), o3.get()), 0);
    SchnelleGaussMittelung(2, i3.get(), w.get());
    EXPECT_EQ(firstMismatch(o3, w), "");
    EXPECT_EQ(SchnelleErosion(1, 0, 1, i1.get(), i2.get(), i3.get(), o1.get(), o2.get(), o3.get()), 0);
    EXPECT_EQ(SchnelleDilatation(1, 0, 1, i1.get(), i2.get(), i3.get(), o1.get(), o2.get(), o3.get()), 0);
}

} // namespace

#include "dravolinex/foundation/FastFilterImpl.h"

namespace {

// Radii whose level stacks exceed the whole-row limit sweep strips of columns; the results are the same.
TEST(FastFilter, StripSweepEqualsWholeRowSweep) {
    TestPlane in = randomPlane(60, 700, 99);
    for (bool sameColour : {false, true})
        for (bool rowPass : {true, false}) {
            TestPlane whole(60, 700), strips(60, 700);
            using namespace dlx::fastfilter;
            gaussSweep(ref(in.get()), ref(whole.get()), 4, rowPass, sameColour, Reporter{});
            // The extra argument lowers the limit so that this small radius takes the strip path;
            // the call above uses the default.
            gaussSweep(ref(in.get()), ref(strips.get()), 4, rowPass, sameColour, Reporter{}, 1024);
            EXPECT_EQ(firstMismatch(strips, whole), "") << sameColour << rowPass;
        }
}

} // namespace
