/*
 * Compares the sharpening and edge smoothing filters with slow, plain reference versions of the
 * same arithmetic. Each reference turns red and blue into differences from green, works on those
 * and on green's mean or gradient, and adds green back; smoothing variant 4 skips the differences
 * and works on the colours themselves. The parameterized tests run a filter and its reference on
 * the same random image and compare whole planes. Further tests fix single pixels worked by hand,
 * settings, progress counts, log texts, refusals and cancelling. Progress counting goes through
 * globals that must be reset before each counted run.
 */
#include "dravolinex/filters/KantenGlaettung.h"
#include "dravolinex/filters/SchaerfeFilter.h"
#include "dravolinex/filters/tests/FilterTestSupport.h"
#include "dravolinex/foundation/tests/FastFilterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using flt_test::binomialLevel;
using flt_test::boxMean;
using flt_test::countUnits;
using flt_test::firstMismatch;
using flt_test::gCancelAt;
using flt_test::gCount;
using flt_test::kM;
using flt_test::mirroredBoxSum;
using flt_test::mirroredLine;
using flt_test::randomPlane;
using flt_test::randomRgb;
using flt_test::TestPlane;
using flt_test::TestRgb;
using flt_test::texts;

namespace {

// ---- References from the filters' definitions ----

// Level 2r of the pairwise floor halvings along the rows, then along the columns.
TestPlane gaussMean(const TestPlane& p, int r) {
    // The second pass must read rowsDone and not p. Each halving rounds down, so running the
    // columns first could give values that differ by rounding.
    TestPlane rowsDone(p.rows, p.cols), o(p.rows, p.cols);
    for (int i = 0; i < p.rows; ++i)
        for (int j = 0; j < p.cols; ++j)
            rowsDone.at(i, j) = static_cast<uint16_t>(binomialLevel(mirroredLine(p, r, i, j, true)));
    for (int i = 0; i < p.rows; ++i)
        for (int j = 0; j < p.cols; ++j)
            o.at(i, j) = static_cast<uint16_t>(binomialLevel(mirroredLine(rowsDone, r, i, j, false)));
    return o;
}

TestPlane mean(bool gauss, const TestPlane& p, int r) {
    return gauss ? gaussMean(p, r) : boxMean(p, r);
}

// abs(right - left) + abs(down - up) / 2 over the flat index walk of rows 1 .. R-2; rows 0 and R-1 repeat the
// nearest computed row.
TestPlane gradient(const TestPlane& p) {
    // The halving applies to the vertical term alone: 10 across and 6 down give 10 + 3 = 13. The
    // walk ignores row ends, so in column 0 the left neighbour is the last pixel of the row above,
    // and in the last column the right neighbour is the first pixel of the row below. Leaving out
    // the first and last row keeps i - C and i + C inside the plane. Sums above 65535 wrap in the
    // cast.
    TestPlane o(p.rows, p.cols);
    const long long C = p.cols;
    for (long long i = C; i < (p.rows - 1) * C; ++i)
        o.px[i] = static_cast<uint16_t>(std::abs(p.px[i + 1] - p.px[i - 1]) + std::abs(p.px[i + C] - p.px[i - C]) / 2);
    for (int j = 0; j < p.cols; ++j) {
        // The border rows copy rows 1 and R-2, so this must follow the walk that fills them.
        o.at(0, j) = o.at(1, j);
        o.at(p.rows - 1, j) = o.at(p.rows - 2, j);
    }
    return o;
}

long long floorDiv(long long a, long long b) {
    // C++ division truncates towards zero, so one is taken off when there is a remainder and the
    // signs differ: -3 / 4 gives 0, less 1 is -1. For a divisor 2^s this is the result of an
    // arithmetic right shift.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

long long clampTo(long long v, long long hi) {
    return v < 0 ? 0 : (v > hi ? hi : v);
}

void differences(TestRgb& x, int M) {
    // The offset M + 1 keeps differences of values within 0 .. M positive: with M = 16383 they lie
    // in 1 .. 32767, and equal colours give the neutral 16384. Larger inputs can wrap modulo
    // 65536, which the reference accepts as part of the result. Green stays as it is, since sums
    // needs it to undo this step.
    for (size_t i = 0; i < x.r.px.size(); ++i) {
        x.r.px[i] = static_cast<uint16_t>(x.r.px[i] - x.g.px[i] + M + 1);
        x.b.px[i] = static_cast<uint16_t>(x.b.px[i] - x.g.px[i] + M + 1);
    }
}

void sums(TestRgb& x, int M) {
    for (size_t i = 0; i < x.r.px.size(); ++i) {
        // Undoes differences when green is unchanged and nothing clamps: red 5000 and green 7000
        // were stored as 14384, and 14384 + 7000 - 16384 is 5000 again. If green was sharpened in
        // between, red and blue move with it. Only red and blue are clamped here.
        x.r.px[i] = static_cast<uint16_t>(clampTo(x.r.px[i] + x.g.px[i] - (M + 1LL), M));
        x.b.px[i] = static_cast<uint16_t>(clampTo(x.b.px[i] + x.g.px[i] - (M + 1LL), M));
    }
}

// ---- Sharpening ----

struct SharpCase {
    int variant;
    // As read by sharpenReference: 0 radius of the mean, 1 and 2 factor and shift of the
    // sharpening, 3 and 4 factor and shift of the pull, 5 and 6 radii of the pre-smoothing of
    // green and of the differences, 7 kind of the mean, 8 and 9 kinds of the two pre-smoothings.
    std::vector<int> ints; // the ten ints of the block
    int maxValue;
};

std::unique_ptr<SchaerfeFilter000> makeSharpener(int variant) {
    switch (variant) {
    case 0:
        return std::make_unique<SchaerfeFilter000>();
    case 1:
        return std::make_unique<SchaerfeFilter001>();
    case 2:
        return std::make_unique<SchaerfeFilter002>();
    default:
        return std::make_unique<SchaerfeFilter003>();
    }
}

// The pre-smoothings run for kinds 0 (box) and 1 (Gauss) with a radius above 0; the mean is the box for 000,
// the Gauss for 001 and picked by ints[7] for 002 and 003. Then g + floor(d f / 2^s), the differences moved
// towards M by floor(|d e| / 2^t), and the clamped sums.
TestRgb sharpenReference(const SharpCase& c, TestRgb x, int M) {
    // Takes x by value, so the caller's image stays usable as filter input. The differences come
    // first because they need green before any smoothing; from then on the smoothed green replaces
    // the original one, both for the detail and for the final sums.
    const std::vector<int>& p = c.ints;
    // A radius below 1 counts as 1 and a negative shift as 0, which also keeps 1LL << s defined.
    const int fl = std::max(p[0], 1), ss = std::max(p[2], 0), es = std::max(p[4], 0);
    differences(x, M);
    if (c.variant >= 2 && p[5] > 0 && (p[8] == 0 || p[8] == 1))
        x.g.px = mean(p[8] == 1, x.g, p[5]).px;
    if (c.variant == 3 && p[6] > 0 && (p[9] == 0 || p[9] == 1)) {
        x.r.px = mean(p[9] == 1, x.r, p[6]).px;
        x.b.px = mean(p[9] == 1, x.b, p[6]).px;
    }
    const bool gauss = c.variant == 1 || (c.variant >= 2 && p[7] != 0);
    const TestPlane m = mean(gauss, x.g, fl);
    TestRgb out = x;
    auto pull = [M](long long v, long long e) {
        // Pulls towards M and stops there, so a large e cannot carry a value past it to the other
        // side. The neutral value M + 1 lies above the target: with e = 0 it stays, and with any e
        // from 1 up it becomes M.
        return v <= M ? std::min<long long>(v + e, M) : std::max<long long>(v - e, M);
    };
    for (size_t i = 0; i < x.g.px.size(); ++i) {
        // Negative detail shows why floorDiv is needed: with factor 3 and shift 2, d = -1 gives
        // floor(-3 / 4) = -1, so green drops by one where truncation would leave it alone. The
        // pull uses the absolute product, so dark and bright detail weaken colour alike. The
        // products need 64 bits, as 65535 x 40000 is beyond the int range.
        const long long g = x.g.px[i], d = g - m.px[i];
        const long long e = floorDiv(std::llabs(d * p[3]), 1LL << es);
        out.g.px[i] = static_cast<uint16_t>(clampTo(g + floorDiv(d * p[1], 1LL << ss), M));
        out.r.px[i] = static_cast<uint16_t>(pull(x.r.px[i], e));
        out.b.px[i] = static_cast<uint16_t>(pull(x.b.px[i], e));
    }
    sums(out, M);
    return out;
}

class Sharpening : public ::testing::TestWithParam<SharpCase> {};

TEST_P(Sharpening, EqualsTheDefinition) {
    const SharpCase& c = GetParam();
    TestRgb in = randomRgb(11, 13, 40 + c.variant, c.maxValue);
    // The reference is worked out before the filter runs, so whatever the filter writes into its
    // input planes cannot reach the expected values. Having 11 rows and 13 columns lets a mix-up
    // of the two show.
    const TestRgb want = sharpenReference(c, in, kM);
    TestPlane oR(11, 13, 1), oG(11, 13, 2), oB(11, 13, 3);
    auto f = makeSharpener(c.variant);
    std::vector<int> ints = c.ints;
    f->SetParameter(ints.data(), nullptr);
    ASSERT_EQ(f->Schaerfung(in.r.get(), in.g.get(), in.b.get(), oR.get(), oG.get(), oB.get()), 0);
    EXPECT_EQ(firstMismatch(oR, want.r), "");
    EXPECT_EQ(firstMismatch(oG, want.g), "");
    EXPECT_EQ(firstMismatch(oB, want.b), "");
}

// The raised limits case has inputs up to 65535 while M stays kM, so it covers wrapped differences
// as well as large products. In the last case the green radius -1 and the kind 9 each switch off
// one pre-smoothing, and the result must be that of a plain run.
INSTANTIATE_TEST_SUITE_P(
    Variants, Sharpening,
    ::testing::Values(SharpCase{0, {1, 1, 0, 1, 0, 0, 0, 1, 1, 1}, kM},             // 2g - mean, clamped
                      SharpCase{0, {2, 3, 2, 5, 3, 0, 0, 1, 1, 1}, kM},             // floors of negative details
                      SharpCase{1, {1, -2, 1, 7, 0, 0, 0, 0, 1, 1}, kM},            // Gauss mean, negative factor
                      SharpCase{1, {0, 40000, 0, 40000, -3, 0, 0, 0, 0, 0}, 65535}, // 64-bit path, raised limits
                      SharpCase{2, {1, 1, 0, 1, 0, 1, 0, 0, 0, 0}, kM},             // box pre-smoothing, box mean
                      SharpCase{2, {2, 1, 1, 2, 1, 2, 0, 1, 1, 0}, kM},             // Gauss pre-smoothing, Gauss mean
                      SharpCase{2, {1, 1, 0, 1, 0, 1, 0, 1, 7, 0}, kM},             // a kind that smooths nothing
                      SharpCase{3, {1, 1, 0, 1, 0, 1, 1, 1, 0, 1}, kM},             // both pre-smoothings
                      SharpCase{3, {1, 2, 1, 1, 2, 0, 2, 0, 0, 0}, kM},             // differences only
                      SharpCase{3, {1, 1, 0, 0, 0, -1, 1, 1, 0, 9}, kM}));          // neither ran

TEST(SharpeningRules, ConstantImageAndUnchangedDifferences) {
    // A flat image: the mean equals green, so nothing moves.
    TestRgb flat{TestPlane(9, 9, 5000), TestPlane(9, 9, 7000), TestPlane(9, 9, 16000)};
    TestPlane oR(9, 9), oG(9, 9), oB(9, 9);
    SchaerfeFilter000 f;
    // Runs on the default settings. Red traced: 5000 - 7000 + 16384 = 14384, no detail so no pull,
    // and 14384 + 7000 - 16384 = 5000.
    ASSERT_EQ(f.Schaerfung(flat.r.get(), flat.g.get(), flat.b.get(), oR.get(), oG.get(), oB.get()), 0);
    EXPECT_EQ(firstMismatch(oR, TestPlane(9, 9, 5000)), "");
    EXPECT_EQ(firstMismatch(oG, TestPlane(9, 9, 7000)), "");
    EXPECT_EQ(firstMismatch(oB, TestPlane(9, 9, 16000)), "");

    // Desaturation factor 0: red - green and blue - green of the output are those of the input (mid-range
    // values, so nothing clamps).
    TestRgb in = randomRgb(10, 12, 7, 2000);
    // Values of 6000 to 8000 keep green's detail within 2000 either way, so sharpened green stays
    // in 4000 .. 10000 and red and blue in 2000 .. 12000, clear of both limits. A clamp would
    // break the equal differences checked below.
    for (auto* p : {&in.r, &in.g, &in.b})
        for (auto& v : p->px)
            v = static_cast<uint16_t>(v + 6000);
    // Kept because the check needs the input as it was before the call.
    const TestRgb orig = in;
    std::vector<int> ints{1, 1, 0, 0, 0, 0, 0, 1, 1, 1};
    f.SetParameter(ints.data(), nullptr);
    TestPlane pR(10, 12), pG(10, 12), pB(10, 12);
    ASSERT_EQ(f.Schaerfung(in.r.get(), in.g.get(), in.b.get(), pR.get(), pG.get(), pB.get()), 0);
    for (size_t i = 0; i < pR.px.size(); ++i) {
        ASSERT_EQ(pR.px[i] - pG.px[i], orig.r.px[i] - orig.g.px[i]) << i;
        ASSERT_EQ(pB.px[i] - pG.px[i], orig.b.px[i] - orig.g.px[i]) << i;
    }
}

TEST(SharpeningRules, StrongDetailGivesRedOneBelowGreen) {
    // A grey image with a bright dot: at the dot and around it the pull reaches M, one below the neutral M + 1.
    TestRgb in{TestPlane(9, 9, 4000), TestPlane(9, 9, 4000), TestPlane(9, 9, 4000)};
    in.r.at(4, 4) = in.g.at(4, 4) = in.b.at(4, 4) = 8000;
    TestPlane oR(9, 9), oG(9, 9), oB(9, 9);
    SchaerfeFilter000 f;
    // Factor 100 makes the pull far larger than needed. At the dot the 3 x 3 mean is 40000 / 9 =
    // 4444, the detail 3556 and green 11556; the neutral 16384 is pulled to 16383, so red is 11556
    // - 1 = 11555. The eight neighbours have detail -444, which also pulls more than one.
    std::vector<int> ints{1, 1, 0, 100, 0, 0, 0, 1, 1, 1};
    f.SetParameter(ints.data(), nullptr);
    ASSERT_EQ(f.Schaerfung(in.r.get(), in.g.get(), in.b.get(), oR.get(), oG.get(), oB.get()), 0);
    for (int i = 3; i <= 5; ++i)
        for (int j = 3; j <= 5; ++j) {
            EXPECT_EQ(oR.at(i, j), oG.at(i, j) - 1) << i << " " << j;
            EXPECT_EQ(oB.at(i, j), oG.at(i, j) - 1) << i << " " << j;
        }
    EXPECT_EQ(oR.at(0, 0), oG.at(0, 0)); // far from the dot nothing is pulled
}

TEST(SharpeningRules, SettingsAndCounts) {
    SchaerfeFilter003 f;
    std::vector<int> ints{0, 4, -3, 5, -1, 2, 3, 9, 0, 1};
    f.SetParameter(ints.data(), nullptr);
    EXPECT_EQ(f.FilterLaenge, 1);
    EXPECT_EQ(f.SchaerfungShift, 0);
    EXPECT_EQ(f.EntsaettigungShift, 0);
    // The filler -7 marks the entries GetParameter does not write. The values read back are the
    // raised ones, 1 for the length and 0 for the shifts, while the kind 9 comes back as given.
    std::vector<int> back(10, -7);
    f.GetParameter(back.data(), nullptr);
    EXPECT_EQ(back, (std::vector<int>{1, 4, 0, 5, 0, 2, 3, 9, 0, 1}));
    SchaerfeFilter000 s0;
    s0.SetParameter(ints.data(), nullptr);
    back.assign(10, -7);
    s0.GetParameter(back.data(), nullptr);
    EXPECT_EQ(back, (std::vector<int>{1, 4, 0, 5, 0, -7, -7, 9, -7, -7})); // 000 takes ints 0 to 4 and 7
    EXPECT_EQ(SchaerfeFilter001().GetMaxSendCount(nullptr, nullptr), 4);
    EXPECT_EQ(SchaerfeFilter002().GetMaxSendCount(nullptr, nullptr), 6);
}

// Sets up a progress monitor with id 5 and a time table for one run. The count and the cancel
// point are globals, so creating a Counted resets them: make a new one before each counted run and
// don't use two side by side. With the default -1 the runs here finish uncancelled.
struct Counted {
    AblaufUeberwachung m{5};
    CTimeTable table;
    explicit Counted(int cancelAt = -1) {
        m.max = 1000;
        m.reportInterval = 1;
        m.SetCountMsg(&countUnits);
        gCount = 0;
        gCancelAt = cancelAt;
    }
};

TEST(SharpeningRules, ThreeAnnouncesItsPreSmoothingsAndAlwaysReportsEight) {
    struct Row {
        int green, differences, announced;
    };
    // Announced and reported units are separate numbers. The announcement is 4, 6 with green's
    // radius on, 7 with the differences' radius on, but 8 and not 9 with both; the run reports 8
    // in all four rows. The time table holds one entry more than the units, since the start text
    // is not counted.
    for (const Row& r : {Row{0, 0, 4}, Row{1, 0, 6}, Row{0, 1, 7}, Row{2, 3, 8}}) {
        Counted c;
        SchaerfeFilter003 f;
        std::vector<int> ints{1, 1, 0, 1, 0, r.green, r.differences, 1, 0, 0};
        f.SetParameter(ints.data(), nullptr);
        f.SetAblaufUeberwachungUndZeitTabelle(&c.m, &c.table);
        EXPECT_EQ(f.GetMaxSendCount(nullptr, nullptr), r.announced);
        TestRgb in = randomRgb(12, 12, 3, kM);
        TestPlane oR(12, 12), oG(12, 12), oB(12, 12);
        ASSERT_EQ(f.Schaerfung(in.r.get(), in.g.get(), in.b.get(), oR.get(), oG.get(), oB.get()), 0);
        EXPECT_EQ(gCount, 8) << r.green << r.differences;
        ASSERT_EQ(c.table.count, 9);
    }
    Counted c;
    SchaerfeFilter000 f;
    f.SetAblaufUeberwachungUndZeitTabelle(&c.m, &c.table);
    TestRgb in = randomRgb(8, 8, 3, kM);
    TestPlane oR(8, 8), oG(8, 8), oB(8, 8);
    ASSERT_EQ(f.Schaerfung(in.r.get(), in.g.get(), in.b.get(), oR.get(), oG.get(), oB.get()), 0);
    EXPECT_EQ(gCount, 4);
    // Fixes the wording, spaces included, and the order of the steps. The 1/1 stands for a factor
    // 1 over 2^0.
    EXPECT_EQ(texts(c.table),
              (std::vector<std::string>{"Start Schaerfung : 1 1 0 0 ", "FarbDifferenzen = 16383  : 8 8 0 0 ",
                                        "KastenMittelung FilterLen = 1  : 8 8 0 0 ",
                                        "SchaerfungPlusEntsaettigung S 1/1 E 1/1  : 8 8 0 0 ",
                                        "FarbSummenMitGrenze GwMax= 16383  : 8 8 0 0 "}));
}

TEST(SharpeningRules, RefusalsLeaveEveryPlaneAndCancelReturnsTheId) {
    for (int variant = 0; variant < 4; ++variant) {
        // 2 x 4 + 1 = 9 does not fit 10 - 2 rows; the Gauss radius 9 does not fit 10 - 2 columns.
        TestRgb in = randomRgb(10, 10, 9, kM);
        const TestRgb orig = in;
        TestPlane oR(10, 10, 1), oG(10, 10, 1), oB(10, 10, 1);
        auto f = makeSharpener(variant);
        // Variant 1 uses the Gauss mean, so it gets another radius than the box variants, for
        // which ints[7] = 0 selects the box.
        std::vector<int> ints{variant == 1 ? 9 : 4, 1, 0, 1, 0, 0, 0, 0, 0, 0};
        f->SetParameter(ints.data(), nullptr);
        EXPECT_EQ(f->Schaerfung(in.r.get(), in.g.get(), in.b.get(), oR.get(), oG.get(), oB.get()), 7) << variant;
        // firstMismatch gives an empty string for equal planes, so the joined text is empty only
        // if all three inputs are untouched.
        EXPECT_EQ(firstMismatch(in.r, orig.r) + firstMismatch(in.g, orig.g) + firstMismatch(in.b, orig.b), "");
        EXPECT_EQ(firstMismatch(oG, TestPlane(10, 10, 1)), "");
        // The radius that does not fit is still set, so the result 8 also shows that differing
        // plane sizes win over the radius, which alone gives 7.
        TestPlane small(10, 9);
        EXPECT_EQ(f->Schaerfung(in.r.get(), in.g.get(), in.b.get(), oR.get(), small.get(), oB.get()), 8);
        EXPECT_EQ(firstMismatch(in.r, orig.r), "");
    }
    // A pre-smoothing radius that does not fit is refused too.
    SchaerfeFilter003 f3;
    // Only the radius for the differences is too large here: a box of 2 x 5 + 1 = 11 in 10 - 2
    // rows.
    std::vector<int> ints{1, 1, 0, 1, 0, 0, 5, 0, 0, 0};
    f3.SetParameter(ints.data(), nullptr);
    TestRgb in = randomRgb(10, 10, 9, kM);
    TestPlane oR(10, 10), oG(10, 10), oB(10, 10);
    EXPECT_EQ(f3.Schaerfung(in.r.get(), in.g.get(), in.b.get(), oR.get(), oG.get(), oB.get()), 7);

    // Cancels at the second unit. The return value 5 is the id given to the monitor in Counted,
    // not a code of the filter.
    Counted c(2);
    SchaerfeFilter002 f;
    f.SetAblaufUeberwachungUndZeitTabelle(&c.m, &c.table);
    EXPECT_EQ(f.Schaerfung(in.r.get(), in.g.get(), in.b.get(), oR.get(), oG.get(), oB.get()), 5);
    EXPECT_EQ(c.table.count, 3); // the start, the differences and the cancelled step
}

// ---- Edge smoothing ----

std::unique_ptr<KantenGlaettung000> makeSmoother(int variant) {
    switch (variant) {
    case 0:
        return std::make_unique<KantenGlaettung000>();
    case 1:
        return std::make_unique<KantenGlaettung001>();
    case 2:
        return std::make_unique<KantenGlaettung002>();
    case 3:
        return std::make_unique<KantenGlaettung003>();
    case 4:
        return std::make_unique<KantenGlaettung004>();
    default:
        return std::make_unique<KantenGlaettung005>();
    }
}

long long blendRule(long long a, long long c, long long detail) {
    // Averages a and c, weighting a by its own distance from c and c by green's detail. Where
    // green is flat the result is a; the more detail green has, the closer it gets to c. Both
    // weights 0 would divide by zero, so a is returned.
    const long long own = std::llabs(a - c);
    return own + detail != 0 ? (a * own + c * detail) / (own + detail) : a;
}
long long pullRule(long long a, long long M, long long detail) {
    // Shrinks the distance from M by own / (own + detail), so the value never crosses M. Without
    // detail it stays a. Below M the quotient is negative and truncates towards zero, which must
    // stay so: 990 with M = 1000 and detail 7 gives 1000 - 5 = 995, where a floor would give 994.
    const long long own = std::llabs(a - M);
    return own + detail != 0 ? M + ((a - M) * own) / (own + detail) : a;
}

// Each variant's steps from the definitions, on copies.
TestRgb smoothReference(int variant, int fl, int kind, TestRgb x, int M) {
    const bool gauss = kind != 0;
    // Copied before differences changes x, so out holds the original green, which sums needs. Red
    // and blue are overwritten further down.
    TestRgb out = x;
    if (variant == 4) {
        const TestPlane mr = mean(gauss, x.r, fl), mg = mean(gauss, x.g, fl), mb = mean(gauss, x.b, fl);
        for (size_t i = 0; i < x.g.px.size(); ++i) {
            // The detail keeps its sign here, unlike in the other variants: green's deviation from
            // its mean is added to the means of red and blue. No differences are formed, so there
            // is no sum at the end.
            const long long detail = x.g.px[i] - mg.px[i];
            out.r.px[i] = static_cast<uint16_t>(clampTo(mr.px[i] + detail, M));
            out.b.px[i] = static_cast<uint16_t>(clampTo(mb.px[i] + detail, M));
        }
        return out;
    }
    differences(x, M);
    const TestPlane gg = gradient(x.g);
    for (TestPlane* d : {&x.r, &x.b}) {
        TestPlane& o = d == &x.r ? out.r : out.b;
        if (variant == 3) {
            // This variant uses no mean, so radius and kind have no effect on it; green's gradient
            // takes the place of the detail.
            for (size_t i = 0; i < d->px.size(); ++i)
                o.px[i] = static_cast<uint16_t>(pullRule(d->px[i], M, gg.px[i]));
        } else if (variant == 5) {
            const TestPlane m = mean(gauss, *d, fl), gd = gradient(*d);
            for (size_t i = 0; i < d->px.size(); ++i) {
                // Weights the difference by its own gradient and its mean by green's gradient. An
                // edge in the colour itself keeps the value, an edge in green alone moves it to
                // the mean. With both gradients 0 the value stays.
                const long long den = gd.px[i] + gg.px[i];
                o.px[i] = static_cast<uint16_t>(den ? (1LL * d->px[i] * gd.px[i] + 1LL * m.px[i] * gg.px[i]) / den
                                                    : d->px[i]);
            }
        } else {
            const TestPlane m = mean(gauss, *d, fl), mg = mean(gauss, x.g, fl);
            for (size_t i = 0; i < d->px.size(); ++i) {
                const long long detail = std::llabs(x.g.px[i] - mg.px[i]);
                // Variant 0 blends, variant 1 pulls, and variant 2 pulls the blended value with
                // the same detail, so the order of the two matters.
                long long v = variant == 1 ? pullRule(d->px[i], M, detail) : blendRule(d->px[i], m.px[i], detail);
                if (variant == 2)
                    v = pullRule(v, M, detail);
                o.px[i] = static_cast<uint16_t>(v);
            }
        }
    }
    sums(out, M);
    return out;
}

struct SmoothCase {
    int variant, fl, kind, maxValue;
};

class EdgeSmoothing : public ::testing::TestWithParam<SmoothCase> {};

TEST_P(EdgeSmoothing, EqualsTheDefinitionWhateverTheOutputsHeld) {
    const SmoothCase& c = GetParam();
    const TestRgb in0 = randomRgb(11, 14, 60 + c.variant, c.maxValue);
    const TestRgb want = smoothReference(c.variant, c.fl, c.kind, in0, kM);
    std::vector<int> ints{c.fl, 0, 0, 0, 0, 0, 0, c.kind, 0, 0};
    // Filling the outputs with both extremes shows whether old content leaks into the result. The
    // input is copied afresh for each round, so a run that changes its input cannot spoil the
    // next.
    for (uint16_t fill : {uint16_t(0), uint16_t(65535)}) {
        TestRgb in = in0;
        TestPlane oR(11, 14, fill), oG(11, 14, fill), oB(11, 14, fill);
        auto f = makeSmoother(c.variant);
        f->SetParameter(ints.data(), nullptr);
        ASSERT_EQ(f->Glaettung(in.r.get(), in.g.get(), in.b.get(), oR.get(), oG.get(), oB.get()), 0);
        EXPECT_EQ(firstMismatch(oR, want.r), "") << fill;
        EXPECT_EQ(firstMismatch(oG, in0.g), "") << fill;
        EXPECT_EQ(firstMismatch(oB, want.b), "") << fill;
    }
}

// Kind 2 counts as Gauss, as does any kind other than 0. The cases with 65535 again exceed M.
INSTANTIATE_TEST_SUITE_P(Variants, EdgeSmoothing,
                         ::testing::Values(SmoothCase{0, 1, 0, kM}, SmoothCase{0, 2, 1, 65535}, SmoothCase{1, 1, 2, kM},
                                           SmoothCase{1, 2, 0, kM}, SmoothCase{2, 1, 1, kM}, SmoothCase{2, 1, 0, 65535},
                                           SmoothCase{3, 1, 0, kM}, SmoothCase{3, 1, 1, 65535}, SmoothCase{4, 1, 0, kM},
                                           SmoothCase{4, 2, 1, kM}, SmoothCase{5, 1, 0, kM}, SmoothCase{5, 2, 1, kM}));

// One pixel per case: a = the difference (A), g = green (B), c = the mean in the written plane (C), gm = green's
// mean (D). Rule 0, 1, 2, 4: the Glaettung0 of that variant; 10: Glaettung1 with the gradient gm; 20: Glaettung2
// with a's gradient g and green's gradient gm.
struct RuleCase {
    int rule, M, a, g, c, gm, want;
};

class PixelRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PixelRules, GiveTheirValue) {
    const RuleCase& r = GetParam();
    // Planes of one pixel leave out the means and gradients, so the values in c and gm go straight
    // into the rule. C is both an input and the plane that receives the result, except for rule
    // 10, whose formula does not use c.
    TestPlane A(1, 1, uint16_t(r.a)), B(1, 1, uint16_t(r.g)), C(1, 1, uint16_t(r.c)), D(1, 1, uint16_t(r.gm));
    int rc = -1;
    if (r.rule == 10) {
        KantenGlaettung003 f;
        f.GwMax = r.M;
        // The argument order differs between the calls: the gradient comes second here, while
        // Glaettung2 takes the written plane second.
        rc = f.Glaettung1(A.get(), D.get(), C.get());
    } else if (r.rule == 20) {
        KantenGlaettung005 f;
        rc = f.Glaettung2(A.get(), C.get(), B.get(), D.get());
    } else {
        auto f = makeSmoother(r.rule);
        f->GwMax = r.M;
        rc = f->Glaettung0(A.get(), B.get(), C.get(), D.get());
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(C.at(0, 0), r.want);
}

INSTANTIATE_TEST_SUITE_P(Table, PixelRules,
                         ::testing::Values(RuleCase{0, kM, 100, 50, 200, 30, 116},     // (100*100 + 200*20) / 120
                                           RuleCase{0, kM, 7, 9, 7, 9, 7},             // both distances 0: a
                                           RuleCase{0, kM, 65535, 65535, 0, 0, 32767}, // products beyond 32 bits
                                           RuleCase{1, 1000, 1100, 100, 5, 0, 1050},   // 1000 + 100*100 / 200
                                           RuleCase{1, 1000, 990, 7, 5, 0, 995},   // -100 / 17 truncates towards zero
                                           RuleCase{1, 1000, 1000, 0, 5, 0, 1000}, // neutral stays neutral
                                           RuleCase{2, 1000, 100, 50, 200, 30,
                                                    136},                          // t = 116, then 1000 - 884*884 / 904
                                           RuleCase{4, kM, 1, 300, 500, 200, 600}, // c + g - gm
                                           RuleCase{4, kM, 1, 16383, 16000, 0, kM},   // clamped above
                                           RuleCase{4, kM, 1, 0, 10, 100, 0},         // clamped below
                                           RuleCase{10, 1000, 1100, 1, 5, 100, 1050}, // the pull by the gradient
                                           RuleCase{10, 1000, 1000, 1, 5, 0, 1000},   // divisor 0: a
                                           RuleCase{20, 0, 100, 10, 200, 30, 175},    // (100*10 + 200*30) / 40
                                           RuleCase{20, 0, 100, 0, 200, 0, 100}));    // divisor 0: a

TEST(EdgeSmoothingRules, ConstantImagesAndGreenRed) {
    for (int variant : {0, 1, 2, 4}) {
        // Flat planes have no detail and equal their mean, so the division by zero guard returns
        // the value itself. Blue sits exactly on the upper limit, which must not be lowered.
        TestRgb in{TestPlane(9, 9, 300), TestPlane(9, 9, 9000), TestPlane(9, 9, 16383)};
        TestPlane oR(9, 9), oG(9, 9), oB(9, 9);
        auto f = makeSmoother(variant);
        std::vector<int> ints{1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        f->SetParameter(ints.data(), nullptr);
        ASSERT_EQ(f->Glaettung(in.r.get(), in.g.get(), in.b.get(), oR.get(), oG.get(), oB.get()), 0);
        EXPECT_EQ(firstMismatch(oR, TestPlane(9, 9, 300)), "") << variant;
        EXPECT_EQ(firstMismatch(oG, TestPlane(9, 9, 9000)), "") << variant;
        EXPECT_EQ(firstMismatch(oB, TestPlane(9, 9, 16383)), "") << variant;
    }
    TestRgb in = randomRgb(10, 10, 4, kM);
    // With red equal to green both means agree, so mean + (green - mean) is green again at each
    // pixel, whatever the radius.
    in.r.px = in.g.px;
    const TestPlane green = in.g;
    TestPlane oR(10, 10), oG(10, 10), oB(10, 10);
    KantenGlaettung004 f;
    ASSERT_EQ(f.Glaettung(in.r.get(), in.g.get(), in.b.get(), oR.get(), oG.get(), oB.get()), 0);
    EXPECT_EQ(firstMismatch(oR, green), "");
}

TEST(EdgeSmoothingRules, ReportsAgainstAnnouncedCounts) {
    struct Row {
        int variant, announced, reported;
    };
    // The reported units exceed the announced ones by one or two, and both are fixed here, so a
    // changed step shows in either. The time table has as many entries as there are units, except
    // for variant 3, where it has one fewer.
    for (const Row& r : {Row{0, 8, 9}, Row{1, 8, 9}, Row{2, 8, 9}, Row{3, 6, 8}, Row{4, 6, 7}, Row{5, 10, 11}}) {
        Counted c;
        auto f = makeSmoother(r.variant);
        f->SetAblaufUeberwachung(&c.m);
        f->SetZeitTabelle(&c.table);
        EXPECT_EQ(f->GetMaxSendCount(nullptr, nullptr), r.announced);
        TestRgb in = randomRgb(9, 9, 2, kM);
        TestPlane oR(9, 9), oG(9, 9), oB(9, 9);
        ASSERT_EQ(f->Glaettung(in.r.get(), in.g.get(), in.b.get(), oR.get(), oG.get(), oB.get()), 0);
        EXPECT_EQ(gCount, r.reported) << r.variant;
        EXPECT_EQ(c.table.count, r.variant == 3 ? r.reported - 1 : r.reported) << r.variant;
        EXPECT_STREQ(c.table.texts[0], "Start Schaerfung : 1 1 0 0 ");
    }
    Counted c;
    KantenGlaettung005 f;
    // Only the time table is set, so logging must work without a monitor. Green's gradient is
    // computed once and serves both colours, red being finished before blue starts.
    f.SetZeitTabelle(&c.table);
    TestRgb in = randomRgb(9, 9, 2, kM);
    TestPlane oR(9, 9), oG(9, 9), oB(9, 9);
    ASSERT_EQ(f.Glaettung(in.r.get(), in.g.get(), in.b.get(), oR.get(), oG.get(), oB.get()), 0);
    EXPECT_EQ(texts(c.table), (std::vector<std::string>{
                                  "Start Schaerfung : 1 1 0 0 ", "FarbDifferenzen = 16383  : 9 9 0 0 ",
                                  "SchnellerGradient Gruen : 9 9 0 0 ", "GaussMittelung FilterLen = 1  : 9 9 0 0 ",
                                  "SchnellerGradient Rot : 9 9 0 0 ", "Glaettung0 Rot : 9 9 0 0 ",
                                  "GaussMittelung FilterLen = 1  : 9 9 0 0 ", "SchnellerGradient Blau : 9 9 0 0 ",
                                  "Glaettung0 Blau : 9 9 0 0 ", "SchnelleBildCopy Gruen : 9 9 0 0 ",
                                  "FarbSummenMitGrenze GwMax= 16383  : 9 9 0 0 "}));
}

TEST(EdgeSmoothingRules, RefusalsAndCancel) {
    for (int variant : {0, 4, 5}) {
        TestRgb in = randomRgb(8, 8, 9, kM);
        const TestRgb orig = in;
        TestPlane oR(8, 8, 1), oG(8, 8, 1), oB(8, 8, 1);
        auto f = makeSmoother(variant);
        std::vector<int> ints{3, 0, 0, 0, 0, 0, 0, 0, 0, 0}; // a box of 7 in 8 - 2 rows
        f->SetParameter(ints.data(), nullptr);
        EXPECT_EQ(f->Glaettung(in.r.get(), in.g.get(), in.b.get(), oR.get(), oG.get(), oB.get()), 7);
        EXPECT_EQ(firstMismatch(in.r, orig.r) + firstMismatch(in.b, orig.b), "");
        EXPECT_EQ(firstMismatch(oR, TestPlane(8, 8, 1)), "");
        TestPlane other(7, 8);
        EXPECT_EQ(f->Glaettung(in.r.get(), in.g.get(), other.get(), oR.get(), oG.get(), oB.get()), 8);
        // Called directly, Glaettung0 must check the plane sizes itself instead of relying on
        // Glaettung.
        EXPECT_EQ(f->Glaettung0(in.r.get(), in.g.get(), other.get(), oG.get()), 8);
    }
    Counted c(4);
    KantenGlaettung001 f;
    f.SetAblaufUeberwachung(&c.m);
    TestRgb in = randomRgb(8, 8, 9, kM);
    TestPlane oR(8, 8), oG(8, 8), oB(8, 8);
    EXPECT_EQ(f.Glaettung(in.r.get(), in.g.get(), in.b.get(), oR.get(), oG.get(), oB.get()), 5);
    // The announced count is still 8 after a cancelled run, so it does not shrink with the steps
    // already done.
    EXPECT_EQ(f.GetMaxSendCount(nullptr, nullptr), 8);
    // The length 0 is raised to 1, but the kind 2 is stored as given and not reduced to 1.
    std::vector<int> ints{0, 0, 0, 0, 0, 0, 0, 2, 0, 0};
    f.SetParameter(ints.data(), nullptr);
    EXPECT_EQ(f.FilterLaenge, 1);
    EXPECT_EQ(f.MittelungsArt, 2);
}

} // namespace
