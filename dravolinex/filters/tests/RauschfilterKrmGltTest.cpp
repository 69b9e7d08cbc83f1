/*
 * Checks that the noise filters smooth planes exactly as a separately built reference does, for a
 * single plane, three colour planes and a Bayer mosaic. The helpers configure a filter through its
 * integer parameter block and build the expected result from repeated curvature filter passes
 * around a colour difference and sum step. The tests then compare pixels, return codes, progress
 * callbacks and timing table texts. gCount and gCancelAt are globals shared with the callback
 * countUnits, so a test that depends on either value has to set it before running the filter.
 */
#include "dravolinex/filters/CKrmGltFilter000.h"
#include "dravolinex/filters/RauschfilterKrmGlt000.h"
#include "dravolinex/foundation/ImageFunctions.h"
#include "dravolinex/filters/tests/FilterTestSupport.h"
#include "dravolinex/foundation/tests/FastFilterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using flt_test::countUnits;
using flt_test::firstMismatch;
using flt_test::gCancelAt;
using flt_test::gCount;
using flt_test::kM;
using flt_test::randomPlane;
using flt_test::randomRgb;
using flt_test::TestPlane;
using flt_test::TestRgb;
using flt_test::texts;

namespace {

// Variant 0 is the base class, 1 and 2 its derived filters. The offset goes in through slot 34 of
// the parameter block, which the base class ignores, so callers may pass any offset with variant
// 0.
std::unique_ptr<RauschfilterKrmGlt000> makeKrmGlt(int variant, int offset) {
    std::unique_ptr<RauschfilterKrmGlt000> f;
    if (variant == 0)
        f = std::make_unique<RauschfilterKrmGlt000>();
    else if (variant == 1)
        f = std::make_unique<RauschfilterKrmGlt001>();
    else
        f = std::make_unique<RauschfilterKrmGlt002>();
    std::vector<int> ints(40, 0);
    // The current values are read first because SetParameter takes the whole block; without this
    // the zeros in ints would replace the default pass counts.
    f->GetParameter(ints.data(), nullptr);
    ints[34] = offset;
    f->SetParameter(ints.data(), nullptr);
    return f;
}

// Slots 31, 32 and 33 hold the passes for green, red and blue, in that order. The block is read
// back first so that an offset set earlier in slot 34 survives.
void setCounts(RauschfilterKrmGlt000& f, int g, int r, int b) {
    std::vector<int> ints(40, 0);
    f.GetParameter(ints.data(), nullptr);
    ints[31] = g, ints[32] = r, ints[33] = b;
    f.SetParameter(ints.data(), nullptr);
}

// n passes of the variant's curvature filter (the filters have their own reference tests); n <= 0 is the plane.
TestPlane passes(int variant, int offset, TestPlane p, int n) {
    for (int k = 0; k < n; ++k) {
        // Each pass writes to a fresh plane and its pixels become the input of the next one, so no
        // pass reads values it has already smoothed.
        TestPlane next(p.rows, p.cols);
        if (variant == 0)
            CKrmGltFilter002().Glaettung(p.get(), next.get());
        else if (variant == 1)
            CKrmGltFilter006(offset).Glaettung(p.get(), next.get());
        else
            CKrmGltFilter008(offset).Glaettung(p.get(), next.get());
        p.px = next.px;
    }
    return p;
}

// Green smoothed alone; red and blue as r - g + M + 1 smoothed and put back on the smoothed green, clamped.
TestRgb referenceKrmGlt(int variant, int offset, const TestRgb& in, int ng, int nr, int nb) {
    TestPlane dr = in.r, db = in.b;
    for (size_t i = 0; i < dr.px.size(); ++i) {
        // Adding M + 1 keeps the difference positive as long as green is at most M: with M =
        // 16383, r = 0 and g = 16383 give 1. A larger green can make it negative, and the cast
        // then wraps modulo 65536: r = 0 and g = 20000 give -3616, stored as 61920.
        dr.px[i] = static_cast<uint16_t>(in.r.px[i] - in.g.px[i] + kM + 1);
        db.px[i] = static_cast<uint16_t>(in.b.px[i] - in.g.px[i] + kM + 1);
    }
    // The planes are listed as red, green, blue although the counts arrive as green, red, blue.
    TestRgb out{passes(variant, offset, dr, nr), passes(variant, offset, in.g, ng), passes(variant, offset, db, nb)};
    for (size_t i = 0; i < dr.px.size(); ++i) {
        // The smoothed green is added back, not the input green. With no passes the two are equal
        // and the offset cancels: r = 100 and g = 300 give 16184, then 16184 + 300 - 16384 = 100.
        const int g = out.g.px[i];
        out.r.px[i] = static_cast<uint16_t>(std::clamp(out.r.px[i] + g - (kM + 1), 0, kM));
        out.b.px[i] = static_cast<uint16_t>(std::clamp(out.b.px[i] + g - (kM + 1), 0, kM));
    }
    return out;
}

// Gives the tests a view of the inherited work planes and a switch that makes their preparation
// fail. work1Data may be called only while work1_ is set, since it dereferences it.
struct KrmGltProbe : RauschfilterKrmGlt000 {
    bool failAllocation = false;
    bool holdsWorkPlanes() const { return bool(work1_) || bool(work2_); }
    const uint16_t* work1Data() { return work1_->data; }
    void PrepareWorkPlanes(int rows, int columns) override {
        // The thrown int is the code that FilterungBayermask is expected to return.
        if (failAllocation)
            throw 2;
        RauschfilterKrmGlt000::PrepareWorkPlanes(rows, columns);
    }
};

} // namespace

struct KrmGltCase {
    int variant, offset, ng, nr, nb;
};

class KrmGltThreePlanes : public ::testing::TestWithParam<KrmGltCase> {};

TEST_P(KrmGltThreePlanes, MatchesDifferencePassesAndClampedSums) {
    const KrmGltCase c = GetParam();
    TestRgb in = randomRgb(13, 17, 5 + c.variant * 7 + c.nr, 20000); // values above M come back clamped
    // Computed before the filter runs, so the expectation cannot depend on what the run does to
    // its input planes.
    const TestRgb want = referenceKrmGlt(c.variant, c.offset, in, c.ng, c.nr, c.nb);
    // Different fill values make an output plane that was never written stand out in the
    // comparison.
    TestPlane oR(13, 17, 1), oG(13, 17, 2), oB(13, 17, 3);
    auto f = makeKrmGlt(c.variant, c.offset);
    setCounts(*f, c.ng, c.nr, c.nb);
    ASSERT_EQ(f->Filterung(in.r.get(), in.g.get(), in.b.get(), oR.get(), oG.get(), oB.get()), 0);
    EXPECT_EQ(firstMismatch(oR, want.r), "");
    EXPECT_EQ(firstMismatch(oG, want.g), "");
    EXPECT_EQ(firstMismatch(oB, want.b), "");
}

// The last two cases use counts of zero or below, where the reference loop never runs and only the
// difference, the sum and the clamp remain.
INSTANTIATE_TEST_SUITE_P(Counts, KrmGltThreePlanes,
                         ::testing::Values(KrmGltCase{0, 1, 1, 1, 1}, KrmGltCase{0, 1, 2, 1, 3},
                                           KrmGltCase{1, 1, 1, 2, 3}, KrmGltCase{1, 40, 3, 1, 2},
                                           KrmGltCase{2, 0, 2, 3, 1}, KrmGltCase{2, 25, 1, 1, 1},
                                           KrmGltCase{0, 1, 0, 0, 0}, KrmGltCase{1, 1, -3, -1, 0}));

TEST(RauschfilterKrmGlt, CountsAtMostZeroRecomposeTheInputClamped) {
    // Red and blue above M come back clamped; green lies in range, so no difference leaves 16 bits.
    TestRgb in{randomPlane(9, 11, 3, 20000), randomPlane(9, 11, 4, kM), randomPlane(9, 11, 5, 20000)};
    const TestRgb orig = in;
    TestPlane oR(9, 11), oG(9, 11), oB(9, 11);
    AblaufUeberwachung m(9);
    m.max = 1000;
    // With an interval of 1 the callback count can be compared directly with GetMaxSendCount.
    m.reportInterval = 1;
    m.SetCountMsg(&countUnits);
    gCount = 0;
    gCancelAt = -1;
    CTimeTable table;
    RauschfilterKrmGlt000 f;
    setCounts(f, 0, -1, -4);
    f.SetAblaufUeberwachung(&m);
    f.SetZeitTabelle(&table);
    ASSERT_EQ(f.Filterung(in.r.get(), in.g.get(), in.b.get(), oR.get(), oG.get(), oB.get()), 0);
    for (size_t i = 0; i < oR.px.size(); ++i) {
        ASSERT_EQ(oR.px[i], std::min<int>(orig.r.px[i], kM)) << i;
        ASSERT_EQ(oG.px[i], orig.g.px[i]) << i;
        ASSERT_EQ(oB.px[i], std::min<int>(orig.b.px[i], kM)) << i;
    }
    // One step for the differences, one copy for each of the three planes and one for the sums. A
    // count of zero or below therefore still costs one step per plane.
    EXPECT_EQ(gCount, 5);
    EXPECT_EQ(texts(table),
              (std::vector<std::string>{"Start Filterung : 9 9 0 0 ", "FarbDifferenzenPur 16383 0  : 9 9 0 0 ",
                                        "SchnelleBildCopy 0 0  : 9 9 0 0 ", "SchnelleBildCopy_Rot 0 0  : 9 9 0 0 ",
                                        "SchnelleBildCopy_Blau 0 0  : 9 9 0 0 ",
                                        "FarbSummenPurMitGrenze 16383 0  : 9 9 0 0 "}));
    EXPECT_EQ(f.GetMaxSendCount(nullptr, nullptr), 5);
}

// The one-plane entry takes its pass count from red, here 2, while green and blue are set to 1 so
// that using either would show. It also overwrites its input, so want is computed before the call.
TEST(RauschfilterKrmGlt, CountTwoLeavesTheTwoPassResultInOutputAndInput) {
    for (int variant : {0, 1, 2}) {
        TestPlane in = randomPlane(12, 15, 21 + variant, 4000), out(12, 15, 7);
        const TestPlane want = passes(variant, 3, in, 2);
        auto f = makeKrmGlt(variant, 3);
        setCounts(*f, 1, 2, 1);
        ASSERT_EQ(f->Filterung(in.get(), out.get()), 0);
        EXPECT_EQ(firstMismatch(out, want), "") << variant;
        EXPECT_EQ(firstMismatch(in, want), "") << variant;
    }
}

TEST(RauschfilterKrmGlt, DefaultsAnnounceAndReportFiveSteps) {
    AblaufUeberwachung m(9);
    m.max = 1000;
    m.reportInterval = 1;
    m.SetCountMsg(&countUnits);
    gCount = 0;
    gCancelAt = -1;
    CTimeTable table;
    RauschfilterKrmGlt001 f;
    EXPECT_EQ(f.GetMaxSendCount(nullptr, nullptr), 5);
    EXPECT_EQ(f.GetMaxSendCount0(nullptr, nullptr), 1);
    f.SetAblaufUeberwachung(&m);
    f.SetZeitTabelle(&table);
    TestRgb in = randomRgb(8, 8, 1, kM);
    TestPlane oR(8, 8), oG(8, 8), oB(8, 8);
    ASSERT_EQ(f.Filterung(in.r.get(), in.g.get(), in.b.get(), oR.get(), oG.get(), oB.get()), 0);
    EXPECT_EQ(gCount, 5);
    EXPECT_EQ(texts(table), (std::vector<std::string>{
                                "Start Filterung : 8 8 0 0 ", "FarbDifferenzenPur 16383 0  : 8 8 0 0 ",
                                "KrmGltFilter_Gruen 0 0  : 8 8 0 0 ", "KrmGltFilter_Rot 0 0  : 8 8 0 0 ",
                                "KrmGltFilter_Blau 0 0  : 8 8 0 0 ", "FarbSummenPurMitGrenze 16383 0  : 8 8 0 0 "}));
    // Entry 0 is the start line, so the fifth and last step sits at index 5.
    EXPECT_EQ(table.ids[5], 5);
}

TEST(RauschfilterKrmGlt, OnePlaneEntryNamesThePlaneRows) {
    TestPlane in = randomPlane(480, 4, 2, 1000), out(480, 4);
    CTimeTable table;
    RauschfilterKrmGlt000 f;
    f.SetZeitTabelle(&table); // and no monitor
    // Runs with the default red count of 1, which leaves two table entries: the start line and a
    // single pass.
    ASSERT_EQ(f.Filterung(in.get(), out.get()), 0);
    ASSERT_EQ(table.count, 2);
    EXPECT_STREQ(table.texts[1], "KrmGltFilter_Rot 0 0  : 480 480 0 0 ");
    EXPECT_EQ(table.ids[1], 1);
}

// The mosaic is split into four colour cells, each smoothed with the red count. Unlike the
// one-plane entry, this one must leave its input unchanged.
TEST(RauschfilterKrmGlt, MosaicSmoothedPerCellInputKept) {
    for (int variant : {0, 2}) {
        // Odd sizes leave a remainder: 21 x 27 gives cells of 10 x 13, so row 20 and column 26
        // belong to no cell and must keep the fill value 7777.
        TestPlane in = randomPlane(21, 27, 8 + variant, 3000), out(21, 27, 7777);
        const TestPlane orig = in;
        AblaufUeberwachung m(9);
        m.max = 1000;
        m.reportInterval = 1;
        m.SetCountMsg(&countUnits);
        gCount = 0;
        gCancelAt = -1;
        CTimeTable table;
        auto f = makeKrmGlt(variant, 2);
        setCounts(*f, 0, 3, 0);
        f->SetAblaufUeberwachung(&m);
        f->SetZeitTabelle(&table);
        ASSERT_EQ(f->FilterungBayermask(in.get(), out.get()), 0);
        // Four cells with three passes each; splitting and reassembling the mosaic report no steps
        // of their own.
        EXPECT_EQ(gCount, 12);
        EXPECT_STREQ(table.texts[1], "KrmGltFilter_Rot 0 0  : 10 10 0 0 "); // the cell plane's rows
        EXPECT_EQ(firstMismatch(in, orig), "");
        for (int k = 0; k < 4; ++k) {
            TestPlane cell(10, 13), got(10, 13);
            ExtractFarbeAusBayermatrix(k, in.get(), cell.get());
            ExtractFarbeAusBayermatrix(k, out.get(), got.get());
            EXPECT_EQ(firstMismatch(got, passes(variant, 2, cell, 3)), "") << variant << " cell " << k;
        }
        for (int c = 0; c < 27; ++c)
            EXPECT_EQ(out.at(20, c), 7777);
        for (int r = 0; r < 21; ++r)
            EXPECT_EQ(out.at(r, 26), 7777);
    }
}

TEST(RauschfilterKrmGlt, FailuresReturnTheirCodeAndFreeTheQuarterPlanes) {
    TestPlane in = randomPlane(12, 16, 1, 1000), out(12, 16);
    KrmGltProbe f;
    ASSERT_EQ(f.FilterungBayermask(in.get(), out.get()), 0);
    EXPECT_TRUE(f.holdsWorkPlanes());
    const uint16_t* kept = f.work1Data();
    TestPlane out2(12, 16);
    ASSERT_EQ(f.FilterungBayermask(in.get(), out2.get()), 0);
    EXPECT_EQ(f.work1Data(), kept); // one size: the planes stay
    EXPECT_EQ(firstMismatch(out2, out), "");

    f.failAllocation = true;
    // The changed size calls for new work planes, which leads into the failing preparation.
    TestPlane big = randomPlane(14, 16, 2, 1000), bigOut(14, 16);
    EXPECT_EQ(f.FilterungBayermask(big.get(), bigOut.get()), 2);
    EXPECT_FALSE(f.holdsWorkPlanes());
    // Preparation has to work again, so that the code 9 below comes from the cancellation.
    f.failAllocation = false;

    AblaufUeberwachung m(9);
    m.max = 1000;
    m.reportInterval = 1;
    m.SetCountMsg(&countUnits);
    gCancelAt = 2;
    f.SetAblaufUeberwachung(&m);
    EXPECT_EQ(f.FilterungBayermask(in.get(), out.get()), 9);
    EXPECT_FALSE(f.holdsWorkPlanes());
    TestRgb rgb = randomRgb(6, 6, 4, 1000);
    TestPlane oR(6, 6), oG(6, 6), oB(6, 6);
    // The monitor is reused, so its counter starts afresh for the three-plane run.
    m.ResetCounter();
    EXPECT_EQ(f.Filterung(rgb.r.get(), rgb.g.get(), rgb.b.get(), oR.get(), oG.get(), oB.get()), 9);
    // The global outlives this test; -1 is the value with which the other monitored tests run to
    // the end.
    gCancelAt = -1;
}

// A wrong shape or a null plane yields code 8 before anything is written, which is why out can
// stand in for several outputs at once.
TEST(RauschfilterKrmGlt, PlanesOfAnotherShapeAreRefusedUntouched) {
    TestPlane in = randomPlane(10, 10, 1, 1000), out(10, 10, 5), small(9, 10, 5);
    const TestPlane orig = in;
    RauschfilterKrmGlt002 f;
    EXPECT_EQ(f.Filterung(in.get(), small.get()), 8);
    EXPECT_EQ(f.FilterungBayermask(in.get(), small.get()), 8);
    TestPlane g = randomPlane(10, 10, 2, 1000), b = randomPlane(10, 10, 3, 1000);
    // Only the last output has the wrong shape, so the check must cover all planes before the
    // first write.
    EXPECT_EQ(f.Filterung(in.get(), g.get(), b.get(), out.get(), out.get(), small.get()), 8);
    EXPECT_EQ(f.Filterung(in.get(), g.get(), nullptr, out.get(), out.get(), out.get()), 8);
    EXPECT_EQ(firstMismatch(in, orig), "");
    EXPECT_EQ(firstMismatch(out, TestPlane(10, 10, 5)), "");
    EXPECT_EQ(firstMismatch(small, TestPlane(9, 10, 5)), "");
}

TEST(RauschfilterKrmGlt, ParameterBlockEntries) {
    // The marker -9 shows which slots GetParameter writes: the neighbours 30 and 35 must still
    // hold it afterwards.
    std::vector<int> ints(40, -9);
    RauschfilterKrmGlt001 f;
    f.GetParameter(ints.data(), nullptr);
    EXPECT_EQ(ints[30], -9);
    EXPECT_EQ(ints[31], 1);
    EXPECT_EQ(ints[34], 1);
    EXPECT_EQ(ints[35], -9);
    ints[31] = 4, ints[32] = 5, ints[33] = 6, ints[34] = 7;
    EXPECT_EQ(f.SetParameter(ints.data(), nullptr), 1);
    EXPECT_EQ(f.AnzGlaettungGruen, 4);
    EXPECT_EQ(f.AnzGlaettungRot, 5);
    EXPECT_EQ(f.AnzGlaettungBlau, 6);
    EXPECT_EQ(f.KrmOffset, 7);
    // The passes plus the difference and sum steps: 4 + 5 + 6 + 2 = 17. The one-plane figure below
    // is the red count alone.
    EXPECT_EQ(f.GetMaxSendCount(nullptr, nullptr), 17);
    EXPECT_EQ(f.GetMaxSendCount0(nullptr, nullptr), 5);
    RauschfilterKrmGlt000 base;
    ints[34] = 99;
    base.SetParameter(ints.data(), nullptr);
    ints[34] = -1;
    base.GetParameter(ints.data(), nullptr);
    EXPECT_EQ(ints[34], -1); // the base class has no offset
}
