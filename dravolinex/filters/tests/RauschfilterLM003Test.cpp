/*
 * Checks RauschfilterLM003 against a reference that filters along the rows, transposes, and does
 * the same again, so that the second pass covers the columns and the plane ends upright. Most
 * tests take the parameter block from lm003Pipeline, change single entries and pass it to
 * SetParameter before the run. Because the filter is expected to hand its planes back in their old
 * shape, several tests also look at rows and columns after the call. The last test runs LM001 and
 * LM002 through the same three call forms for step counts and constant planes.
 */
#include "dravolinex/filters/RauschfilterLM003.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/filters/tests/FilterTestSupport.h"
#include "dravolinex/foundation/tests/FastFilterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using flt_test::binomialLevel;
using flt_test::binomialRows;
using flt_test::countUnits;
using flt_test::firstMismatch;
using flt_test::gCancelAt;
using flt_test::gCount;
using flt_test::mirroredLine;
using flt_test::randomPlane;
using flt_test::TestPlane;
using flt_test::transposed;

namespace {

// The camera pipeline's settings: ints 6 and 7 at 1, int 16 at 20, the rest at their defaults.
std::vector<int> lm003Pipeline() {
    // The tests below change single entries of this block: 4 selects the first low-pass method, 5
    // and 7 are the first and second radius, and 16 is the threshold.
    std::vector<int> p(40, 0);
    RauschfilterLM000().GetParameter(p.data(), nullptr);
    p[6] = 1, p[7] = 1, p[16] = 20;
    return p;
}

// One pass of the weighted-mean blend along the rows, from its definition (binomial low-passes), transposed.
TestPlane pass(const TestPlane& in, int T, int r1, int r2) {
    const int R = in.rows, C = in.cols;
    // S is the low-passed line the mean is taken from, and L2 smooths S once more. Their distance
    // D marks structure, and smoothing D gives the weight W.
    TestPlane S = binomialRows(in, r1), L2 = binomialRows(S, r2), D(R, C), Cw(R, C), out(R, C);
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j)
            D.at(i, j) = static_cast<uint16_t>(std::abs(int(S.at(i, j)) - int(L2.at(i, j))));
    TestPlane W = binomialRows(D, r2);
    for (size_t k = 0; k < W.px.size(); ++k)
        Cw.px[k] = static_cast<uint16_t>(std::max(T - int(W.px[k]), 0));
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j) {
            // Stays the plain low-pass value when there is no second window or when no pixel in it
            // carries weight.
            long long m = S.at(i, j);
            if (r2 > 0) {
                long long n = 0, s = 0;
                const auto cs = mirroredLine(Cw, r2, i, j, true);
                // Given a weight plane, mirroredLine returns the products, so ps sums to the
                // numerator and cs to the normaliser of the same window.
                const auto ps = mirroredLine(S, r2, i, j, true, &Cw);
                for (size_t k = 0; k < cs.size(); ++k)
                    n += cs[k], s += ps[k];
                // Holds the normaliser to 16 bits. It can reach (2 * r2 + 1) * T, which is 60 for
                // r2 = 1 and T = 20, so it does not wrap at the settings used here.
                n &= 0xFFFF;
                if (n >= 1)
                    m = s / n;
            }
            const long long w = W.at(i, j), o = in.at(i, j);
            // The blend goes back to the unfiltered input, not to S. With T = 20, w = 5, o = 4100
            // and m = 4060 the result is (20500 + 60900) / 20 = 4070; from w = T on the input
            // stays.
            out.at(i, j) = w < T ? static_cast<uint16_t>((o * w + m * (T - w)) / T) : in.at(i, j);
        }
    // Each pass returns its plane transposed, so two passes filter both directions and restore the
    // orientation.
    return transposed(out);
}

TestPlane lm003Reference(const TestPlane& in, int T, int r1, int r2) {
    return pass(pass(in, T, r1, r2), T, r1, r2);
}

// Smooth ramps with noise: structure for the weights to find, flat parts for them to smooth.
TestPlane steepScene(int rows, int cols, uint32_t seed) {
    TestPlane p = randomPlane(rows, cols, seed, 40);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            p.at(i, j) = static_cast<uint16_t>(p.at(i, j) + 4000 + (j > cols / 2 ? 3000 : 0) + 30 * i);
    return p;
}

struct LM003Probe : RauschfilterLM003 {
    const uint16_t* work1Data() { return work1_->data; }
};

} // namespace

TEST(RauschfilterLM003, PipelineSettingsMatchDefinitionAndShapesComeBack) {
    TestPlane in = steepScene(40, 60, 3), out(40, 60);
    // Computed before the run, so the comparison holds whether or not the filter changes its input
    // while working. The unequal sides make swapped rows and columns show up.
    const TestPlane want = lm003Reference(in, 20, 1, 1);
    RauschfilterLM003 f;
    auto p = lm003Pipeline();
    f.SetParameter(p.data(), nullptr);
    EXPECT_EQ(f.Filterung(in.get(), out.get()), 0);
    EXPECT_EQ(in.m.rows, 40);
    EXPECT_EQ(in.m.columns, 60);
    EXPECT_EQ(out.m.rows, 40);
    EXPECT_EQ(out.m.columns, 60);
    EXPECT_EQ(firstMismatch(out, want), "");
}

TEST(RauschfilterLM003, WiderWindowsMatchDefinition) {
    TestPlane in = steepScene(23, 17, 4), out(23, 17);
    const TestPlane want = lm003Reference(in, 100, 2, 3);
    RauschfilterLM003 f;
    auto p = lm003Pipeline();
    // The windows now differ, five pixels for the first low-pass and seven for the weighted mean,
    // so mixing up the two radii would show.
    p[5] = 2, p[7] = 3, p[16] = 100;
    f.SetParameter(p.data(), nullptr);
    EXPECT_EQ(f.Filterung(in.get(), out.get()), 0);
    EXPECT_EQ(firstMismatch(out, want), "");
}

TEST(RauschfilterLM003, ConstantPlaneAndSecondRadiusZero) {
    // On a constant plane D and W are 0, so each weight is 20 and the mean is 3 * 20 * 5000 / 60 =
    // 5000.
    TestPlane in(16, 20, 5000), out(16, 20);
    RauschfilterLM003 f;
    auto p = lm003Pipeline();
    f.SetParameter(p.data(), nullptr);
    EXPECT_EQ(f.Filterung(in.get(), out.get()), 0);
    for (uint16_t v : out.px)
        ASSERT_EQ(v, 5000);

    // r2 = 0: the first low-pass along the rows and then along the columns.
    TestPlane in2 = steepScene(16, 20, 9), out2(16, 20);
    const TestPlane want = transposed(binomialRows(transposed(binomialRows(in2, 1)), 1));
    // Without a second window L2 equals S, the weight is 0 and the blend returns S itself,
    // whatever the positive threshold.
    p[7] = 0;
    f.SetParameter(p.data(), nullptr);
    EXPECT_EQ(f.Filterung(in2.get(), out2.get()), 0);
    EXPECT_EQ(firstMismatch(out2, want), "");
}

TEST(RauschfilterLM003, BayerCellsUseTheirThresholds) {
    TestPlane in = steepScene(20, 30, 5), out(20, 30);
    RauschfilterLM003 f;
    auto p = lm003Pipeline();
    f.SetParameter(p.data(), nullptr);
    EXPECT_EQ(f.FilterungBayermask(in.get(), out.get()), 0);
    // As in the LM000 mosaic test, the threshold that was set applies to cells 1 and 2, and cells
    // 0 and 3 are compared at 128.
    const int T[4] = {128, 20, 20, 128};
    for (int k = 0; k < 4; ++k) {
        TestPlane cell(10, 15), got(10, 15);
        ExtractFarbeAusBayermatrix(k, in.get(), cell.get());
        ExtractFarbeAusBayermatrix(k, out.get(), got.get());
        EXPECT_EQ(firstMismatch(got, lm003Reference(cell, T[k], 1, 1)), "") << "cell " << k;
    }
}

TEST(RauschfilterLM003, StepsThresholdsAndFlatGrey) {
    struct Case {
        int form, steps;
    };
    // The mosaic count of 80 is less than four one-plane runs, 4 * 21 = 84, so it cannot be
    // derived from the one-plane count.
    for (const Case& c : {Case{0, 21}, Case{1, 80}, Case{2, 65}}) {
        AblaufUeberwachung m(9);
        m.max = 1000;
        m.reportInterval = 1;
        m.SetCountMsg(&countUnits);
        gCount = 0;
        gCancelAt = -1;
        CTimeTable table;
        RauschfilterLM003 f;
        auto p = lm003Pipeline();
        f.SetParameter(p.data(), nullptr);
        f.SetAblaufUeberwachung(&m);
        f.SetZeitTabelle(&table);
        TestPlane a(12, 16, 2500), b(12, 16, 2500), d(12, 16, 2500), o1(12, 16), o2(12, 16), o3(12, 16);
        int rc = c.form == 0   ? f.Filterung(a.get(), o1.get())
                 : c.form == 1 ? f.FilterungBayermask(a.get(), o1.get())
                               : f.Filterung(a.get(), b.get(), d.get(), o1.get(), o2.get(), o3.get());
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(gCount, c.steps) << c.form;
        // The table stops at its capacity, so a long run may log fewer lines than it counts steps.
        EXPECT_EQ(table.count, std::min(c.steps + 1, CTimeTable::kCapacity)) << c.form;
        for (size_t i = 0; i < o1.px.size(); ++i)
            ASSERT_EQ(o1.px[i], 2500) << c.form;
        if (c.form == 2) {
            for (size_t i = 0; i < o1.px.size(); ++i)
                ASSERT_TRUE(o2.px[i] == 2500 && o3.px[i] == 2500);
            int blue = 0;
            for (int i = 0; i < table.count; ++i)
                blue += std::string(table.texts[i]).rfind("WichtungsFilterBT 20 129 ", 0) == 0;
            EXPECT_EQ(blue, 4); // T2R and T2B are floor(sqrt(20^2 + 128^2)) = 129, two of each per run
        }
    }
    EXPECT_EQ(RauschfilterLM003().GetMaxSendCount(nullptr, nullptr), 65);
    EXPECT_EQ(RauschfilterLM003().GetMaxSendCount0(nullptr, nullptr), 21);
}

TEST(RauschfilterLM003, RadiusLimitsOnEightByEight) {
    // Method 0 needs its whole window of 2 * 3 + 1 = 7 to fit into 8 - 2 = 6 and is refused. The
    // binomial method 1 only needs the radius 3 to stay within 6. The shape has to be intact after
    // the refusal too.
    for (auto [m1, want] : {std::pair{0, 7}, std::pair{1, 0}}) {
        TestPlane in = steepScene(8, 8, 2), out(8, 8);
        RauschfilterLM003 f;
        auto p = lm003Pipeline();
        p[4] = m1, p[5] = 3;
        f.SetParameter(p.data(), nullptr);
        EXPECT_EQ(f.Filterung(in.get(), out.get()), want) << m1;
        EXPECT_EQ(in.m.rows, 8);
        EXPECT_EQ(in.m.columns, 8);
    }
}

TEST(RauschfilterLM003, ThresholdBeyondNormaliserRangeRefused) {
    TestPlane in = steepScene(12, 12, 2), keep = in, out(12, 12, 9);
    RauschfilterLM003 f;
    auto p = lm003Pipeline();
    // The factor 3 is the window 2 * 1 + 1, in which each weight can be as large as T. The refusal
    // has to come before anything is written, which the copy in keep and the fill value 9 show.
    p[16] = 30000; // 3 * 30000 > 65535
    f.SetParameter(p.data(), nullptr);
    EXPECT_EQ(f.Filterung(in.get(), out.get()), 7);
    EXPECT_EQ(firstMismatch(in, keep), "");
    for (uint16_t v : out.px)
        ASSERT_EQ(v, 9);
    p[16] = 21845; // 3 * 21845 = 65535 fits
    f.SetParameter(p.data(), nullptr);
    EXPECT_EQ(f.Filterung(in.get(), out.get()), 0);
}

TEST(RauschfilterLM003, RepeatedCallsAreBitIdenticalAndKeepPlanes) {
    const TestPlane src = steepScene(24, 36, 6);
    // Each run gets its own copy of the source, so nothing the first run does to its input can
    // influence the second.
    TestPlane in1 = src, in2 = src, a(24, 36), b(24, 36);
    LM003Probe f;
    auto p = lm003Pipeline();
    f.SetParameter(p.data(), nullptr);
    EXPECT_EQ(f.Filterung(in1.get(), a.get()), 0);
    const uint16_t* work = f.work1Data();
    EXPECT_EQ(f.Filterung(in2.get(), b.get()), 0);
    EXPECT_EQ(f.work1Data(), work);
    EXPECT_EQ(firstMismatch(b, a), "");
}

TEST(RauschfilterLM003, ThreePlaneShapesComeBack) {
    TestPlane R = steepScene(10, 14, 1), G = steepScene(10, 14, 2), B = steepScene(10, 14, 3), oR(10, 14), oG(10, 14),
              oB(10, 14);
    RauschfilterLM003 f;
    EXPECT_EQ(f.Filterung(R.get(), G.get(), B.get(), oR.get(), oG.get(), oB.get()), 0);
    for (TestPlane* t : {&R, &G, &B, &oR, &oG, &oB}) {
        EXPECT_EQ(t->m.rows, 10);
        EXPECT_EQ(t->m.columns, 14);
    }
}

// The earlier variants of the family keep the step counts and the constant planes.
TEST(RauschfilterLM001And002, StepsAndConstantPlanes) {
    struct Case {
        // Held through the base class, so one loop drives both variants. The pointer makes Case
        // movable but not copyable, hence the temporaries in push_back and the loop by reference.
        std::unique_ptr<RauschfilterLM000> f;
        int one, bayer, three;
    };
    std::vector<Case> cases;
    cases.push_back({std::make_unique<RauschfilterLM001>(), 5, 20, 18});
    cases.push_back({std::make_unique<RauschfilterLM002>(), 15, 56, 47});
    for (auto& c : cases) {
        EXPECT_EQ(c.f->GetMaxSendCount0(nullptr, nullptr), c.one);
        EXPECT_EQ(c.f->GetMaxSendCount(nullptr, nullptr), c.three);
        // One object goes through all three forms in turn, so whatever it keeps from one form must
        // not disturb the next.
        for (int form = 0; form < 3; ++form) {
            AblaufUeberwachung m(9);
            m.max = 1000;
            m.reportInterval = 1;
            m.SetCountMsg(&countUnits);
            gCount = 0;
            gCancelAt = -1;
            c.f->SetAblaufUeberwachung(&m);
            TestPlane a(12, 16, 700), b(12, 16, 700), d(12, 16, 700), o1(12, 16), o2(12, 16), o3(12, 16);
            int rc = form == 0   ? c.f->Filterung(a.get(), o1.get())
                     : form == 1 ? c.f->FilterungBayermask(a.get(), o1.get())
                                 : c.f->Filterung(a.get(), b.get(), d.get(), o1.get(), o2.get(), o3.get());
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(gCount, form == 0 ? c.one : form == 1 ? c.bayer : c.three);
            EXPECT_EQ(a.m.rows, 12);
            for (uint16_t v : o1.px)
                ASSERT_EQ(v, 700);
            // The monitor lives only for this round, and the filter outlives it. Without the reset
            // it would keep a pointer to a destroyed object.
            c.f->SetAblaufUeberwachung(nullptr);
        }
    }
}
