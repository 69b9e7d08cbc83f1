/*
 * Runs RauschfilterLM000 through its one-plane, mosaic and three-plane calls and compares the
 * first two with a slow reference written straight from the definition. Parameters go in through
 * SetParameter before a run, the result lands in the caller's output plane, and the call returns 0
 * or a code. The step and cancel tests attach a monitor and work through the globals gCount and
 * gCancelAt, so a value left behind by one test reaches the next.
 */
#include "dravolinex/filters/RauschfilterLM000.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/filters/tests/FilterTestSupport.h"
#include "dravolinex/foundation/tests/FastFilterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using flt_test::countUnits;
using flt_test::firstMismatch;
using flt_test::gCancelAt;
using flt_test::gCount;
using flt_test::lm000Params;
using flt_test::mirroredBoxSum;
using flt_test::randomPlane;
using flt_test::TestPlane;

namespace {

// Derives from the filter to reach its work planes. holdsWorkPlanes also works on a filter that
// has none, but work1Data dereferences work1_ and needs a finished run first.
struct LM000Probe : RauschfilterLM000 {
    bool holdsWorkPlanes() const { return bool(work1_) || bool(work2_) || bool(work3_); }
    const uint16_t* work1Data() { return work1_->data; }
};

// The one-plane filter from its definition: two 3 x 3 mirrored box means, their difference as weight, blend.
TestPlane referenceLM000(const TestPlane& in, int T) {
    const int R = in.rows, C = in.cols;
    TestPlane lp1(R, C), lp2(R, C), out(R, C);
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j)
            lp1.at(i, j) = static_cast<uint16_t>(mirroredBoxSum(in, 1, i, j) / 9);
    // The second mean runs over lp1, which is already rounded down to whole levels. A single
    // division by 81 at the end could give other values.
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j)
            lp2.at(i, j) = static_cast<uint16_t>(mirroredBoxSum(lp1, 1, i, j) / 9);
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j) {
            const long long w = std::abs(int(lp2.at(i, j)) - int(lp1.at(i, j))), o = in.at(i, j), lp = lp2.at(i, j);
            // With T = 20, w = 5, o = 100 and lp = 60 the pixel becomes (100 * 5 + 60 * 15) / 20 =
            // 70. Since w is never negative, a T of 0 or below fails the comparison and copies the
            // input without dividing.
            out.at(i, j) = w < T ? static_cast<uint16_t>((o * w + lp * (T - w)) / T) : in.at(i, j);
        }
    return out;
}

} // namespace

TEST(RauschfilterLM000, OnePlaneMatchesDefinition) {
    // T = 1 is the sharpest case: only w = 0 blends, which gives lp2 itself, and any other w keeps
    // the input.
    for (int T : {1, 20, 128}) {
        TestPlane in = randomPlane(17, 23, 41 + T, 400), out(17, 23);
        RauschfilterLM000 f;
        auto p = lm000Params(T, 0, 1, 2, 1); // method 2 selects the box mean as well
        f.SetParameter(p.data(), nullptr);
        EXPECT_EQ(f.Filterung(in.get(), out.get()), 0);
        EXPECT_EQ(firstMismatch(out, referenceLM000(in, T)), "") << "T " << T;
    }
}

TEST(RauschfilterLM000, IdentityCases) {
    struct Case {
        const char* name;
        int T, r1, r2;
    };
    // Two different reasons lead to an unchanged plane. With T at or below 0 no weight lies under
    // the threshold; with both radii 0 the low-passes equal the input, so w is 0 and the blend
    // returns the same value.
    for (const Case& c : {Case{"T 0", 0, 1, 1}, Case{"T negative", -5, 1, 1}, Case{"radii 0", 128, 0, 0}}) {
        TestPlane in = randomPlane(12, 12, 5), out(12, 12);
        RauschfilterLM000 f;
        auto p = lm000Params(c.T, 1, c.r1, 1, c.r2);
        f.SetParameter(p.data(), nullptr);
        EXPECT_EQ(f.Filterung(in.get(), out.get()), 0) << c.name;
        EXPECT_EQ(firstMismatch(out, in), "") << c.name;
    }
}

TEST(RauschfilterLM000, FlatGreyThreePlanesUnchanged) {
    TestPlane R(10, 14, 3000), G(10, 14, 3000), B(10, 14, 3000), oR(10, 14), oG(10, 14), oB(10, 14);
    RauschfilterLM000 f;
    // No SetParameter here, so this covers the settings a new object starts with.
    EXPECT_EQ(f.Filterung(R.get(), G.get(), B.get(), oR.get(), oG.get(), oB.get()), 0);
    for (size_t i = 0; i < R.px.size(); ++i) {
        ASSERT_EQ(oR.px[i], 3000);
        ASSERT_EQ(oG.px[i], 3000);
        ASSERT_EQ(oB.px[i], 3000);
    }
}

TEST(RauschfilterLM000, MosaicFilteredPerCellLastRowAndColumnLeft) {
    // Both sides are odd, so the 2 x 2 cells cover only 20 x 30 pixels. The fill value 7777 shows
    // whether row 20 and column 30 were written.
    TestPlane in = randomPlane(21, 31, 8, 500), out(21, 31, 7777);
    RauschfilterLM000 f;
    auto p = lm000Params(20, 0, 1, 0, 1);
    f.SetParameter(p.data(), nullptr);
    EXPECT_EQ(f.FilterungBayermask(in.get(), out.get()), 0);
    // The 20 set above is expected for cells 1 and 2 only; cells 0 and 3 are compared at 128.
    const int T[4] = {128, 20, 20, 128};
    for (int k = 0; k < 4; ++k) {
        TestPlane cell(10, 15), got(10, 15);
        ExtractFarbeAusBayermatrix(k, in.get(), cell.get());
        ExtractFarbeAusBayermatrix(k, out.get(), got.get());
        EXPECT_EQ(firstMismatch(got, referenceLM000(cell, T[k])), "") << "cell " << k;
    }
    for (int c = 0; c < 31; ++c)
        EXPECT_EQ(out.at(20, c), 7777);
    for (int r = 0; r < 21; ++r)
        EXPECT_EQ(out.at(r, 30), 7777);
}

TEST(RauschfilterLM000, StepsAndTimingLines) {
    struct Case {
        const char* name;
        int form, steps;
    };
    // The mosaic count is four one-plane runs, 4 * 4 = 16, one for each cell. The three-plane form
    // has a count of its own.
    for (const Case& c : {Case{"one plane", 0, 4}, Case{"Bayer", 1, 16}, Case{"three planes", 2, 15}}) {
        AblaufUeberwachung m(9);
        m.max = 1000;
        m.reportInterval = 1;
        m.SetCountMsg(&countUnits);
        // Both globals outlive a test, so they are reset for each form; otherwise the counts would
        // add up over the loop.
        gCount = 0;
        gCancelAt = -1;
        CTimeTable table;
        RauschfilterLM000 f;
        f.SetAblaufUeberwachung(&m);
        f.SetZeitTabelle(&table);
        TestPlane a = randomPlane(12, 16, 1, 16383), b = randomPlane(12, 16, 2, 16383), d = randomPlane(12, 16, 3, 16383);
        TestPlane o1(12, 16), o2(12, 16), o3(12, 16);
        int rc = c.form == 0   ? f.Filterung(a.get(), o1.get())
                 : c.form == 1 ? f.FilterungBayermask(a.get(), o1.get())
                               : f.Filterung(a.get(), b.get(), d.get(), o1.get(), o2.get(), o3.get());
        EXPECT_EQ(rc, 0) << c.name;
        EXPECT_EQ(gCount, c.steps) << c.name;
        // The start line takes entry 0 and each step adds one, so four steps give five entries and
        // the last id is 4. The assertion stops the test before the checks below read entries that
        // were not filled.
        ASSERT_EQ(table.count, c.steps + 1) << c.name;
        EXPECT_STREQ(table.texts[0], "Start Filterung : 12 12 0 0 ");
        const std::string second = table.texts[1];
        EXPECT_EQ(second, c.form == 2 ? "FarbDifferenzenPur 16383 0  : 12 12 0 0 " : "TP1 1 1  : 12 12 0 0 ");
        EXPECT_EQ(table.ids[c.steps], c.steps);
    }
    EXPECT_EQ(RauschfilterLM000().GetMaxSendCount(nullptr, nullptr), 15);
    EXPECT_EQ(RauschfilterLM000().GetMaxSendCount0(nullptr, nullptr), 4);
}

TEST(RauschfilterLM000, CancelReturnsMonitorIdAndFreesWorkPlanes) {
    for (int form : {0, 1, 2}) {
        AblaufUeberwachung m(9);
        m.max = 1000;
        m.reportInterval = 1;
        m.SetCountMsg(&countUnits);
        // The run has to end early with 9, the id the monitor was built with, and with the work
        // planes released in all three forms.
        gCancelAt = 2;
        LM000Probe f;
        f.SetAblaufUeberwachung(&m); // and no timing table
        TestPlane a = randomPlane(12, 16, 1), b = randomPlane(12, 16, 2), d = randomPlane(12, 16, 3);
        TestPlane o1(12, 16), o2(12, 16), o3(12, 16);
        int rc = form == 0   ? f.Filterung(a.get(), o1.get())
                 : form == 1 ? f.FilterungBayermask(a.get(), o1.get())
                             : f.Filterung(a.get(), b.get(), d.get(), o1.get(), o2.get(), o3.get());
        EXPECT_EQ(rc, 9) << form;
        EXPECT_FALSE(f.holdsWorkPlanes()) << form;
    }
    // Put back so that later tests in the same process are not cancelled as well.
    gCancelAt = -1;
}

TEST(RauschfilterLM000, RepeatedCallsKeepWorkPlanesAndResults) {
    TestPlane in = randomPlane(30, 40, 77, 2000), a(30, 40), b(30, 40);
    LM000Probe f;
    EXPECT_EQ(f.Filterung(in.get(), a.get()), 0);
    // The same address after the second run shows that the plane is kept between calls of equal
    // size.
    const uint16_t* work = f.work1Data();
    EXPECT_EQ(f.Filterung(in.get(), b.get()), 0);
    EXPECT_EQ(f.work1Data(), work);
    EXPECT_EQ(firstMismatch(b, a), "");
}

TEST(RauschfilterLM000, RefusedInputs) {
    TestPlane in = randomPlane(12, 12, 1), small(11, 12), tiny(4, 4), out4(4, 4);
    RauschfilterLM000 f;
    // Code 8 stands for planes of different shape, here 12 x 12 against 11 x 12, and code 7 for a
    // radius the plane is too small for.
    EXPECT_EQ(f.Filterung(in.get(), small.get()), 8);
    auto box = lm000Params(128, 0, 1, 0, 1);
    f.SetParameter(box.data(), nullptr);
    EXPECT_EQ(f.Filterung(tiny.get(), out4.get()), 7); // 3 x 3 box on 4 x 4: 3 > 4 - 2
    auto p = lm000Params(128, 1, 11, 1, 1);
    f.SetParameter(p.data(), nullptr);
    TestPlane o(12, 12);
    EXPECT_EQ(f.Filterung(in.get(), o.get()), 7); // a binomial radius above columns - 2
}

TEST(RauschfilterLM000, BlendsAtTheirLimits) {
    TestPlane in(1, 4), lp(1, 4), a(1, 4), b(1, 4);
    in.px = {100, 100, 100, 100};
    lp.px = {0, 0, 0, 0};
    // The weights are the two limits and the middle: 10 of 20 gives (100 * 10 + 0 * 10) / 20 = 50.
    a.px = {0, 20, 10, 0};
    b.px = {0, 0, 0, 0};
    RauschfilterLM000 f;
    EXPECT_EQ(f.WichtungsFilterA(in.get(), lp.get(), a.get(), 20), 0);
    EXPECT_EQ(lp.px, (std::vector<uint16_t>{0, 100, 50, 0})); // w = T keeps the input, w = 0 the low-pass
    // The blend writes its result into the low-pass plane, so lp has to be cleared before it is
    // used again.
    lp.px = {0, 0, 0, 0};
    a.px = {0, 0, 0, 0};
    EXPECT_EQ(f.WichtungsFilterB(in.get(), lp.get(), a.get(), 0, b.get(), 0), 0); // no division by zero
    EXPECT_EQ(lp.px, (std::vector<uint16_t>{100, 100, 100, 100}));
    // A 2 x 2 plane has as many pixels as the 1 x 4 ones, so a check on the pixel count alone
    // would let it pass. The code tells which plane differs: 1 for the low-pass, 2 for the
    // weights.
    TestPlane other(2, 2);
    EXPECT_EQ(f.WichtungsFilterA(in.get(), other.get(), a.get(), 20), 1);
    EXPECT_EQ(f.WichtungsFilterA(in.get(), lp.get(), other.get(), 20), 2);
}

namespace {

struct ThresholdProbe : RauschfilterLM000 {
    using RauschfilterLM000::SecondThreshold;
};

// The second threshold is the length of (T, extra) from the caller's block; one beyond the int range saturates.
TEST(RauschfilterLM000, SecondThresholdSaturatesAtTheIntRange) {
    EXPECT_EQ(ThresholdProbe::SecondThreshold(3, 4), 5);
    EXPECT_EQ(ThresholdProbe::SecondThreshold(128, 0), 128);
    // The length is about 2828427124, above the int limit of 2147483647.
    EXPECT_EQ(ThresholdProbe::SecondThreshold(2000000000, 2000000000), 2147483647);
}

}  // namespace
