// The further members of the blending family: the gradient-weighted filter, the two-pass filter with the
// horizontal difference and the input's own weighted mean, the first-low-pass blend, the repeated curvature
// smoothing and the reduced class without parameters.

#include "dravolinex/filters/CKrmGltFilter000.h"
#include "dravolinex/filters/RauschFilterA000.h"
#include "dravolinex/filters/RauschfilterLM010.h"
#include "dravolinex/filters/RauschfilterLM013.h"
#include "dravolinex/filters/RauschfilterLM100.h"
#include "dravolinex/filters/RauschfilterLM200.h"
#include "dravolinex/foundation/FarbEbenen.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/filters/tests/FilterTestSupport.h"
#include "dravolinex/foundation/tests/FastFilterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using flt_test::binomialLevel;
using flt_test::binomialRows;
using flt_test::boxMean;
using flt_test::countUnits;
using flt_test::firstMismatch;
using flt_test::gCancelAt;
using flt_test::gCount;
using flt_test::lm000Params;
using flt_test::mirroredBoxSum;
using flt_test::mirroredLine;
using flt_test::randomPlane;
using flt_test::TestPlane;
using flt_test::transposed;

namespace {

// Smooth ramps with a step and noise: structure for the weights, flat parts to smooth.
TestPlane gentleScene(int rows, int cols, uint32_t seed) {
    TestPlane p = randomPlane(rows, cols, seed, 40);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            p.at(i, j) = static_cast<uint16_t>(p.at(i, j) + 4000 + (j > cols / 2 ? 300 : 0) + 7 * i);
    return p;
}

TestPlane absDiff(const TestPlane& a, const TestPlane& b) {
    TestPlane o(a.rows, a.cols);
    for (size_t k = 0; k < a.px.size(); ++k)
        o.px[k] = static_cast<uint16_t>(std::abs(int(a.px[k]) - int(b.px[k])));
    return o;
}

// floor((o w + lp (T - w)) / T) where w < T, else o.
TestPlane blend(const TestPlane& in, const TestPlane& lp, const TestPlane& w, int T) {
    TestPlane o(in.rows, in.cols);
    for (size_t k = 0; k < in.px.size(); ++k) {
        const long long wi = w.px[k], oi = in.px[k], li = lp.px[k];
        o.px[k] = wi < T ? static_cast<uint16_t>((oi * wi + li * (T - wi)) / T) : in.px[k];
    }
    return o;
}

// Runs one form with a counting monitor and a timing table; returns the result, the units reported in gCount.
struct Runner {
    AblaufUeberwachung monitor{9};
    CTimeTable table;
    std::function<void()> detach; // the filter forgets monitor and table when they go
    Runner() {
        monitor.max = 1000;
        monitor.reportInterval = 1;
        monitor.SetCountMsg(&countUnits);
        gCount = 0;
        gCancelAt = -1;
    }
    ~Runner() {
        if (detach)
            detach();
    }
    template <class F>
    int Form(F& f, int form, TestPlane& a, TestPlane& b, TestPlane& d, TestPlane& o1, TestPlane& o2, TestPlane& o3) {
        f.SetAblaufUeberwachung(&monitor);
        f.SetZeitTabelle(&table);
        detach = [&f] {
            f.SetAblaufUeberwachung(nullptr);
            f.SetZeitTabelle(nullptr);
        };
        return form == 0   ? f.Filterung(a.get(), o1.get())
               : form == 1 ? f.FilterungBayermask(a.get(), o1.get())
                           : f.Filterung(a.get(), b.get(), d.get(), o1.get(), o2.get(), o3.get());
    }
    bool Has(const std::string& prefix) const {
        for (int i = 0; i < table.count; ++i)
            if (std::string(table.texts[i]).rfind(prefix, 0) == 0)
                return true;
        return false;
    }
};

// The steps of each form and a constant plane (three constant planes, a constant mosaic) coming back unchanged.
template <class F> void stepsAndConstantPlanes(F& f, int one, int bayer, int three, const char* second) {
    for (int form = 0; form < 3; ++form) {
        Runner run;
        TestPlane a(12, 16, 2500), b(12, 16, 2500), d(12, 16, 2500), o1(12, 16), o2(12, 16), o3(12, 16);
        EXPECT_EQ(run.Form(f, form, a, b, d, o1, o2, o3), 0) << form;
        EXPECT_EQ(gCount, form == 0 ? one : form == 1 ? bayer : three) << form;
        EXPECT_EQ(run.table.count, std::min((form == 0 ? one : form == 1 ? bayer : three) + 1, CTimeTable::kCapacity));
        EXPECT_STREQ(run.table.texts[0], "Start Filterung : 12 12 0 0 ");
        if (form == 0) {
            EXPECT_EQ(std::string(run.table.texts[2]), second);
        }
        for (TestPlane* t : {&o1, &o2, &o3}) {
            if (form != 2 && t != &o1)
                continue;
            for (uint16_t v : t->px)
                ASSERT_EQ(v, 2500) << form;
        }
        EXPECT_EQ(a.m.rows, 12);
        EXPECT_EQ(a.m.columns, 16);
    }
}

// ---- Gradient-weighted filter

// The distance-2 gradient of lp with the border rows and columns repeating the nearest written ones.
TestPlane gradientWeight(const TestPlane& lp) {
    const int R = lp.rows, C = lp.cols;
    TestPlane w(R, C);
    if (R < 5 || C < 5)
        return w;
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j) {
            const int r = std::clamp(i, 2, R - 3), c = std::clamp(j, 2, C - 3);
            w.at(i, j) = static_cast<uint16_t>(std::abs(int(lp.at(r, c + 2)) - int(lp.at(r, c - 2))) +
                                               std::abs(int(lp.at(r + 2, c)) - int(lp.at(r - 2, c))) / 2);
        }
    return w;
}

TestPlane lm010Reference(const TestPlane& in, int T, int r1, int r2) {
    return blend(in, boxMean(in, r2), gradientWeight(boxMean(in, r1)), T);
}

} // namespace

TEST(RauschfilterLM010, OnePlaneAndMosaicMatchDefinition) {
    for (const int T : {20, 128}) {
        TestPlane in = gentleScene(17, 23, T), out(17, 23);
        RauschfilterLM010 f;
        auto p = lm000Params(T, 0, 1, 0, 2);
        f.SetParameter(p.data(), nullptr);
        EXPECT_EQ(f.Filterung(in.get(), out.get()), 0);
        EXPECT_EQ(firstMismatch(out, lm010Reference(in, T, 1, 2)), "") << T;
        // A second call on the kept work plane, whose border held the first call's weights, gives the same.
        TestPlane again(17, 23);
        EXPECT_EQ(f.Filterung(in.get(), again.get()), 0);
        EXPECT_EQ(firstMismatch(again, out), "");
    }
    TestPlane in = gentleScene(22, 30, 4), out(22, 30);
    RauschfilterLM010 f;
    auto p = lm000Params(20, 0, 1, 0, 1);
    f.SetParameter(p.data(), nullptr);
    EXPECT_EQ(f.FilterungBayermask(in.get(), out.get()), 0);
    const int T[4] = {128, 20, 20, 128};
    for (int k = 0; k < 4; ++k) {
        TestPlane cell(11, 15), got(11, 15);
        ExtractFarbeAusBayermatrix(k, in.get(), cell.get());
        ExtractFarbeAusBayermatrix(k, out.get(), got.get());
        EXPECT_EQ(firstMismatch(got, lm010Reference(cell, T[k], 1, 1)), "") << "cell " << k;
    }
}

TEST(RauschfilterLM010, StepsConstantPlanesAndSmallPlanes) {
    RauschfilterLM010 f;
    stepsAndConstantPlanes(f, 4, 16, 15, "BildDifferenzAbsolut 0 0  : 12 12 0 0 ");
    // Too small for any gradient: the weight is 0 and the pixel takes the second low-pass (a copy at radius 0).
    TestPlane in = randomPlane(4, 4, 3, 900), out(4, 4);
    auto p = lm000Params(128, 1, 0, 1, 0);
    f.SetParameter(p.data(), nullptr);
    EXPECT_EQ(f.Filterung(in.get(), out.get()), 0);
    EXPECT_EQ(firstMismatch(out, in), "");
}

// ---- Two-pass filter with the horizontal difference

namespace {

// One pass from the definition: S the first (binomial) row low-pass, W = |S(c + 2) - S(c - 2)| (0 within two
// columns of an end), weights max(T - W, 0) normalised by their 16-bit row sum, the weighted row mean of the
// input, the blend of the input with it by W, transposed.
TestPlane lm013Pass(const TestPlane& in, int T, int r1, int r2) {
    const int R = in.rows, C = in.cols;
    TestPlane S = binomialRows(in, r1), W(R, C), Cw(R, C), out(R, C);
    for (int i = 0; i < R; ++i)
        for (int j = 2; j < C - 2; ++j)
            W.at(i, j) = static_cast<uint16_t>(std::abs(int(S.at(i, j + 2)) - int(S.at(i, j - 2))));
    for (size_t k = 0; k < W.px.size(); ++k)
        Cw.px[k] = static_cast<uint16_t>(std::max(T - int(W.px[k]), 0));
    TestPlane mean(in);
    if (r2 > 0)
        for (int i = 0; i < R; ++i)
            for (int j = 0; j < C; ++j) {
                long long n = 0, s = 0;
                const auto cs = mirroredLine(Cw, r2, i, j, true);
                const auto ps = mirroredLine(in, r2, i, j, true, &Cw);
                for (size_t k = 0; k < cs.size(); ++k)
                    n += cs[k], s += ps[k];
                n &= 0xFFFF;
                if (n >= 1)
                    mean.at(i, j) = static_cast<uint16_t>(s / n);
            }
    return transposed(blend(in, mean, W, T));
}

TestPlane lm013Reference(const TestPlane& in, int T, int r1, int r2) {
    return lm013Pass(lm013Pass(in, T, r1, r2), T, r1, r2);
}

std::vector<int> blendPipeline() {
    auto p = lm000Params(20, 1, 1, 1, 1);
    return p;
}

} // namespace

TEST(RauschfilterLM013, PipelineSettingsMatchDefinitionAndShapesComeBack) {
    for (const auto& [rows, cols, r2] : {std::tuple{40, 60, 1}, {13, 9, 2}}) {
        TestPlane in = gentleScene(rows, cols, 3), out(rows, cols);
        const TestPlane want = lm013Reference(in, 20, 1, r2);
        RauschfilterLM013 f;
        auto p = blendPipeline();
        p[7] = r2;
        f.SetParameter(p.data(), nullptr);
        EXPECT_EQ(f.Filterung(in.get(), out.get()), 0);
        EXPECT_EQ(in.m.rows, rows);
        EXPECT_EQ(in.m.columns, cols);
        EXPECT_EQ(out.m.rows, rows);
        EXPECT_EQ(firstMismatch(out, want), "") << rows << " x " << cols;
    }
}

TEST(RauschfilterLM013, SecondRadiusZeroReturnsTheInput) {
    for (int form = 0; form < 3; ++form) {
        TestPlane a = gentleScene(14, 18, 1), b = gentleScene(14, 18, 2), d = gentleScene(14, 18, 3);
        const TestPlane a0 = a, b0 = b, d0 = d;
        TestPlane o1(14, 18), o2(14, 18), o3(14, 18);
        RauschfilterLM013 f;
        auto p = blendPipeline();
        p[7] = 0, p[11] = 0, p[15] = 0;
        f.SetParameter(p.data(), nullptr);
        Runner run;
        EXPECT_EQ(run.Form(f, form, a, b, d, o1, o2, o3), 0);
        EXPECT_EQ(firstMismatch(o1, a0), "") << form;
        if (form == 2) {
            EXPECT_EQ(firstMismatch(o2, b0), "");
            EXPECT_EQ(firstMismatch(o3, d0), "");
        }
    }
}

TEST(RauschfilterLM013, StepsConstantPlanesAndMosaicCells) {
    RauschfilterLM013 f;
    auto p = blendPipeline();
    f.SetParameter(p.data(), nullptr);
    // Fewer than its maxima 21 and 65 taken from the base (the monitor's completion closes the gap).
    stepsAndConstantPlanes(f, 17, 64, 53, "AbsDifferenzWaagerecht2 0 0  : 12 12 0 0 ");
    EXPECT_EQ(f.GetMaxSendCount0(nullptr, nullptr), 21);
    EXPECT_EQ(f.GetMaxSendCount(nullptr, nullptr), 65);

    TestPlane in = gentleScene(20, 30, 5), out(20, 30);
    EXPECT_EQ(f.FilterungBayermask(in.get(), out.get()), 0);
    const int T[4] = {128, 20, 20, 128};
    for (int k = 0; k < 4; ++k) {
        TestPlane cell(10, 15), got(10, 15);
        ExtractFarbeAusBayermatrix(k, in.get(), cell.get());
        ExtractFarbeAusBayermatrix(k, out.get(), got.get());
        EXPECT_EQ(firstMismatch(got, lm013Reference(cell, T[k], 1, 1)), "") << "cell " << k;
    }
}

// A plane of 3 rows: the transposed pass has rows of 3 samples, all within two of an end (weight 0 there); with
// the weighted mean a copy the result is the input.
TEST(RauschfilterLM013, ShortRowsRunWithoutAHorizontalDifference) {
    TestPlane in = gentleScene(3, 12, 8), out(3, 12);
    const TestPlane in0 = in;
    RauschfilterLM013 f;
    auto p = blendPipeline();
    p[7] = 0;
    f.SetParameter(p.data(), nullptr);
    EXPECT_EQ(f.Filterung(in.get(), out.get()), 0);
    EXPECT_EQ(firstMismatch(out, in0), "");
    p[7] = 1; // the box sum of the normaliser needs 5 samples per row and column
    f.SetParameter(p.data(), nullptr);
    EXPECT_EQ(f.Filterung(in.get(), out.get()), 7);
}

// ---- First-low-pass blend

TEST(RauschfilterLM100, OnePlaneMatchesDefinitionAndSteps) {
    for (const int T : {0, 20, 128}) {
        TestPlane in = gentleScene(15, 19, 7), out(15, 19);
        RauschfilterLM100 f;
        auto p = lm000Params(T, 0, 1, 0, 1);
        f.SetParameter(p.data(), nullptr);
        EXPECT_EQ(f.Filterung(in.get(), out.get()), 0);
        const TestPlane lp1 = boxMean(in, 1);
        EXPECT_EQ(firstMismatch(out, blend(in, lp1, absDiff(boxMean(lp1, 1), lp1), T)), "") << T;
    }
    RauschfilterLM100 f;
    stepsAndConstantPlanes(f, 4, 16, 15, "TP2 1 1  : 12 12 0 0 ");
    std::vector<int> back(40, 0);
    f.GetParameter(back.data(), nullptr);
    EXPECT_EQ(back[16], 128);
    EXPECT_EQ(back[4], 1);
}

// ---- Repeated curvature smoothing

namespace {

TestPlane smoothed(const TestPlane& p) {
    TestPlane in(p), out(p.rows, p.cols);
    CKrmGltFilter002 f;
    EXPECT_EQ(f.Glaettung(in.get(), out.get()), 0);
    return out;
}

std::vector<int> counts(int nG, int nR, int nB) {
    std::vector<int> p(40, 0);
    p[5] = nG, p[9] = nR, p[13] = nB;
    return p;
}

} // namespace

TEST(RauschfilterLM200, CountsOfSmoothingSteps) {
    const TestPlane src = randomPlane(11, 13, 4, 16383);
    const TestPlane s1 = smoothed(src), s2 = smoothed(s1), s3 = smoothed(s2);
    struct Case {
        int n;
        const TestPlane* out;
        const TestPlane* in;
        const char* last;
    };
    for (const Case& c : {Case{3, &s3, &s2, "KrmGltFilter_Rot 0 0 "}, Case{2, &s2, &s2, "SchnelleBildCopy_Rot 0 0 "},
                          Case{1, &s1, &src, "KrmGltFilter_Rot 0 0 "}, Case{0, &src, &src, "SchnelleBildCopy_Rot 0 0 "},
                          Case{-3, &src, &src, "SchnelleBildCopy_Rot 0 0 "}}) {
        TestPlane in(src), out(11, 13);
        RauschfilterLM200 f;
        auto p = counts(1, c.n, 1);
        f.SetParameter(p.data(), nullptr);
        Runner run;
        TestPlane unused(1, 1);
        EXPECT_EQ(run.Form(f, 0, in, unused, unused, out, unused, unused), 0);
        EXPECT_EQ(firstMismatch(out, *c.out), "") << c.n;
        EXPECT_EQ(firstMismatch(in, *c.in), "") << c.n;
        // An even count ends with a copy step that the announced count leaves out.
        EXPECT_EQ(gCount, c.n > 0 ? c.n + (c.n % 2 == 0) : 1) << c.n;
        EXPECT_EQ(f.GetMaxSendCount0(nullptr, nullptr), std::max(c.n, 1));
        EXPECT_EQ(std::string(run.table.texts[run.table.count - 1]).rfind(c.last, 0), 0u) << c.n;
    }
    RauschfilterLM200 f;
    auto p = counts(-2, 3, 0);
    f.SetParameter(p.data(), nullptr);
    EXPECT_EQ(f.GetMaxSendCount(nullptr, nullptr), 2 + 1 + 3 + 1);
    std::vector<int> back(40, 0);
    f.GetParameter(back.data(), nullptr);
    EXPECT_EQ(back[5], -2);
    EXPECT_EQ(back[9], 3);
    EXPECT_EQ(back[13], 0);
}

TEST(RauschfilterLM200, ThreePlanesAndMosaic) {
    // Three planes: green smoothed nG times, red and blue as differences to green nR and nB times, recomposed.
    TestPlane R = randomPlane(10, 12, 1, 16383), G = randomPlane(10, 12, 2, 16383), B = randomPlane(10, 12, 3, 16383);
    TestPlane dR(R), dG(G), dB(B);
    CBereich whole;
    whole.Init(0, 0, 11, 9);
    FarbDifferenzenPur(&whole, dR.get(), dG.get(), dB.get(), 16383);
    TestPlane wantR = smoothed(smoothed(dR)), wantG = smoothed(dG), wantB(dB);
    FarbSummenPurMitGrenze(&whole, wantR.get(), wantG.get(), wantB.get(), 16383);
    TestPlane oR(10, 12), oG(10, 12), oB(10, 12);
    RauschfilterLM200 f;
    auto p = counts(1, 2, 0);
    f.SetParameter(p.data(), nullptr);
    Runner run;
    EXPECT_EQ(run.Form(f, 2, R, G, B, oR, oG, oB), 0);
    EXPECT_EQ(gCount, 2 + 1 + 3 + 1); // announced: 2 + 1 + 2 + 1
    EXPECT_EQ(firstMismatch(oR, wantR), "");
    EXPECT_EQ(firstMismatch(oG, wantG), "");
    EXPECT_EQ(firstMismatch(oB, wantB), "");
    EXPECT_TRUE(run.Has("SchnelleBildCopy_Blau 0 0 "));
    EXPECT_TRUE(run.Has("FarbSummenPurMitGrenze 16383 0 "));

    // A mosaic: each cell smoothed nR times; a last odd row and column stay.
    TestPlane in = randomPlane(21, 27, 6, 16383), out(21, 27, 7777);
    EXPECT_EQ(f.FilterungBayermask(in.get(), out.get()), 0);
    for (int k = 0; k < 4; ++k) {
        TestPlane cell(10, 13), got(10, 13);
        ExtractFarbeAusBayermatrix(k, in.get(), cell.get());
        ExtractFarbeAusBayermatrix(k, out.get(), got.get());
        EXPECT_EQ(firstMismatch(got, smoothed(smoothed(cell))), "") << "cell " << k;
    }
    for (int c = 0; c < 27; ++c)
        EXPECT_EQ(out.at(20, c), 7777);
}

TEST(RauschfilterLM200, CancelAndRefusals) {
    TestPlane in = randomPlane(12, 16, 1), out(12, 16), other(12, 15);
    RauschfilterLM200 f;
    auto p = counts(1, 4, 1);
    f.SetParameter(p.data(), nullptr);
    EXPECT_EQ(f.Filterung(in.get(), other.get()), 8);
    EXPECT_EQ(f.FilterungBayermask(in.get(), nullptr), 8);
    Runner run;
    gCancelAt = 2;
    EXPECT_EQ(run.Form(f, 1, in, in, in, out, out, out), 9);
    EXPECT_EQ(gCount, 2);
    gCancelAt = -1;
    TestPlane unused(1, 1);
    EXPECT_EQ(run.Form(f, 0, in, unused, unused, out, unused, unused), 0);
}

// ---- Reduced class

TEST(RauschFilterA000, FilterAIsTheBaseBlendAndFilterBStopsBeforeIt) {
    TestPlane in = gentleScene(13, 17, 2), out(13, 17), work(13, 17);
    RauschFilterA000 f;
    f.m1 = 0, f.m2 = 0, f.T1 = 20;
    EXPECT_EQ(f.FilterA(in.get(), out.get(), work.get()), 0);
    const TestPlane lp1 = boxMean(in, 1), lp2 = boxMean(lp1, 1);
    TestPlane w = absDiff(lp2, lp1);
    EXPECT_EQ(firstMismatch(out, blend(in, lp2, w, 20)), "");
    EXPECT_EQ(firstMismatch(work, w), "");
    EXPECT_EQ(f.weightA, work.get());

    TestPlane out2(13, 17), work2(13, 17);
    EXPECT_EQ(f.FilterB(in.get(), out2.get(), work2.get()), 0);
    EXPECT_EQ(firstMismatch(out2, lp2), "");
    EXPECT_EQ(firstMismatch(work2, w), "");

    TestPlane lp(13, 17, 5), small(12, 17);
    EXPECT_EQ(f.WichtungsFilterB(in.get(), lp.get(), w.get(), 20, w.get(), 20), 0);
    for (uint16_t v : lp.px)
        ASSERT_EQ(v, 5);
    EXPECT_EQ(f.WichtungsFilterB(in.get(), small.get(), w.get(), 20, w.get(), 20), 1);
    EXPECT_EQ(f.WichtungsFilterB(in.get(), lp.get(), w.get(), 20, small.get(), 20), 2);
    EXPECT_EQ(f.WichtungsFilterA(in.get(), lp.get(), small.get(), 20), 2);
}

TEST(RauschFilterA000, RadiusBelowOneIsRefusedByBothLowPasses) {
    TestPlane in = gentleScene(10, 10, 1), out(10, 10, 3), work(10, 10);
    RauschFilterA000 f;
    for (const int method : {0, 1}) {
        f.m1 = method, f.r1 = 0;
        try {
            f.FilterA(in.get(), out.get(), work.get());
            ADD_FAILURE() << "no throw for method " << method;
        } catch (int e) {
            EXPECT_EQ(e, 7) << method;
        }
    }
    for (uint16_t v : out.px)
        ASSERT_EQ(v, 3);
}
