/*
 * Tests the set-up, progress counting and border mirror shared by the full-frame interpolations.
 * The Engine subclass runs only the set-up with a pass list of its own, and the resulting work
 * area is compared with a step-by-step reference. Progress is observed by running
 * BMFarbinterpolation017 on a frame sized for whole units, with callbacks that record into static
 * variables. The mirror is compared pixel by pixel with a closed formula for repeated reflection.
 */
#include "dravolinex/interpolation/BMFarbinterpolation000.h"

#include "dravolinex/interpolation/BMFarbinterpolation017.h"
#include "dravolinex/interpolation/BorderMirror.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using dlx::testing::AsMatrix;
using dlx::testing::Plane;
using dlx::testing::Region;

// An engine with a configurable pass list; exposes the set-up for the alignment checks.
class Engine : public BMFarbinterpolation000 {
public:
    // The number of borders becomes the number of passes, and an empty list gives an engine
    // without passes. All passes share one unit of pixels per progress count.
    Engine(std::vector<int> borders, int unit = 10000) {
        Passanzahl = int(borders.size());
        for (size_t k = 0; k < borders.size(); ++k) {
            Passrand[k] = borders[k];
            PassPixelProEinheit[k] = unit;
        }
    }
    // Stores the region and the planes as pointers and runs only the check and alignment, so no
    // pixel is interpolated. The result is 0, or 8 for a refusal.
    int Init(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) {
        region_ = region;
        raw_ = raw;
        red_ = r;
        green_ = g;
        blue_ = b;
        return ParameterInitUndCheck();
    }
};

// The alignment as written: remainders toward zero, whole cells, loops.
struct Aligned {
    int sr, sc, rows, cols, zr, zc;
};
// Takes a region with inclusive corners. For rows -5 to 4 at phase 0 the start is -4 and the 10
// rows shrink to 8, ending at row 3. Raising the start to 0 leaves 4 rows and a target offset of
// 5.
Aligned ReferenceAlign(int r0, int c0, int r1, int c1, int p, int rawRows, int rawCols) {
    // The remainder has the sign of x, so this rounds toward zero: -5 becomes -4, and 7 becomes 6.
    const auto even = [](int x) { return x - x % 2; };
    const int RR = r1 - r0 + 1, CC = c1 - c0 + 1;
    const int pr = (p >> 1) & 1, pc = p & 1;
    int sc = even(c0) + pc, sr = even(r0) + pr;
    if (sc < c0)
        sc += 2;
    if (sr < r0)
        sr += 2;
    int nr = even(RR), nc = even(CC);
    while (sr + nr > r0 + RR)
        nr -= 2;
    while (sc + nc > c0 + CC)
        nc -= 2;
    // The last row and column are fixed before the start is moved into the frame. Moving the start
    // therefore shortens the area and does not push its end outward. Steps of two keep the colour
    // phase and whole cells; a region outside the frame can give a count of zero or less.
    int lr = sr + nr - 1, lc = sc + nc - 1;
    while (sr < 0)
        sr += 2;
    while (sc < 0)
        sc += 2;
    while (lr >= rawRows)
        lr -= 2;
    while (lc >= rawCols)
        lc -= 2;
    return {sr, sc, lr - sr + 1, lc - sc + 1, sr - r0, sc - c0};
}

TEST(FullFrameEngine, AlignmentFollowsPhaseCornersAndFrame) {
    // The outputs exceed the largest region tried, 25 rows by 26 columns, so their size is no
    // reason for a refusal.
    Plane raw(40, 50, 100), out(60, 70);
    CI2Matrix rm = AsMatrix(raw), R = AsMatrix(out), G, B;
    Plane g(60, 70), b(60, 70);
    G = AsMatrix(g);
    B = AsMatrix(b);
    int checked = 0;
    for (int phase = 0; phase < 4; ++phase)
        for (int r0 : {-5, -2, -1, 0, 1, 2, 3, 30})
            for (int c0 : {-4, -3, 0, 1, 2, 7, 41})
                for (int extent : {9, 10, 13, 24}) {
                    // The last corner reaches past the frame for the larger corners.
                    const int r1 = r0 + extent, c1 = c0 + extent + 1;
                    // The region has one more column than rows, so each extent tests an odd count
                    // in one direction and an even count in the other.
                    CBereich_Offset region = Region(r0, c0, r1, c1, phase);
                    Engine e({2});
                    ASSERT_EQ(0, e.Init(&region, &rm, &R, &G, &B));
                    const Aligned want = ReferenceAlign(r0, c0, r1, c1, phase, raw.rows, raw.columns);
                    SCOPED_TRACE(testing::Message() << "phase " << phase << " corner " << r0 << "," << c0);
                    EXPECT_EQ(want.sr, e.Arbeitsbereich().firstRow);
                    EXPECT_EQ(want.sc, e.Arbeitsbereich().firstColumn);
                    EXPECT_EQ(want.rows, e.Arbeitsbereich().rows);
                    EXPECT_EQ(want.cols, e.Arbeitsbereich().columns);
                    EXPECT_EQ(want.zr, e.Zielversatz().row);
                    EXPECT_EQ(want.zc, e.Zielversatz().column);
                    if (want.rows > 0 && want.cols > 0) {
                        // First cell on the red site, whole cells, inside the region and the frame.
                        EXPECT_EQ((phase >> 1) & 1, e.Arbeitsbereich().firstRow & 1);
                        EXPECT_EQ(phase & 1, e.Arbeitsbereich().firstColumn & 1);
                        EXPECT_EQ(0, e.Arbeitsbereich().rows % 2);
                        EXPECT_EQ(0, e.Arbeitsbereich().columns % 2);
                        EXPECT_GE(e.Arbeitsbereich().firstRow, std::max(r0, 0));
                        EXPECT_LE(e.Arbeitsbereich().firstRow + e.Arbeitsbereich().rows - 1,
                                  std::min(r1, raw.rows - 1));
                        EXPECT_LE(e.Arbeitsbereich().firstColumn + e.Arbeitsbereich().columns - 1,
                                  std::min(c1, raw.columns - 1));
                        ++checked;
                    }
                }
    // Guards against a loop in which nearly every area is empty and the checks inside are skipped;
    // there are 896 combinations.
    EXPECT_GT(checked, 300);
}

TEST(FullFrameEngine, RefusesMissingAliasedOrSmallPlanes) {
    Plane raw(20, 20, 100), r(20, 20), g(20, 20), b(20, 20), small(10, 20);
    CI2Matrix rm = AsMatrix(raw), R = AsMatrix(r), G = AsMatrix(g), B = AsMatrix(b), S = AsMatrix(small);
    CBereich_Offset region = Region(0, 0, 19, 19);
    Engine e({2});
    EXPECT_EQ(0, e.Init(&region, &rm, &R, &G, &B));
    EXPECT_EQ(8, e.Init(&region, &rm, &R, nullptr, &B));
    EXPECT_EQ(8, e.Init(&region, &rm, &R, &G, &S));
    // Two outputs must not share a matrix, and in the next call an output must not be the raw
    // frame.
    EXPECT_EQ(8, e.Init(&region, &rm, &R, &R, &B));
    EXPECT_EQ(8, e.Init(&region, &rm, &rm, &G, &B));
    CBereich_Offset none{};
    EXPECT_EQ(8, e.Init(&none, nullptr, &R, &G, &B));
}

TEST(FullFrameEngine, GetMaxRandCountsTheFirstBorderTwice) {
    // Five borders of 2 give 10 plus the first again, 12; nine of 4 give 36 + 4 = 40.
    EXPECT_EQ(12, Engine({2, 2, 2, 2, 2}).GetMaxRand());
    EXPECT_EQ(40, Engine({4, 4, 4, 4, 4, 4, 4, 4, 4}).GetMaxRand());
    EXPECT_EQ(6, BMFarbinterpolation017().GetMaxRand());
}

TEST(FullFrameEngine, GetMaxSendCountExamples) {
    Plane raw(1000, 1000);
    CI2Matrix rm = AsMatrix(raw);
    CBereich_Offset region = Region(0, 0, 999, 999);
    EXPECT_EQ(1, Engine({}).GetMaxSendCount(&region, &rm));
    // A pass loses its border on both sides: 1000 - 2 * 2 = 996, and 992016 pixels make 99 units.
    // The 1 at the end is always added, even without passes.
    EXPECT_EQ(996 * 996 / 10000 + 1, Engine({2}).GetMaxSendCount(&region, &rm));
    // Two passes with different units carry the remainder scaled by u / u0.
    Engine two({2, 2}, 10000);
    // Borders add up, so the second pass has 992 rows and columns. Its 984064 pixels and the
    // remainder 2016 of the first make 98 units, 99 + 98 + 1 = 198 in total.
    EXPECT_EQ(996 * 996 / 10000 + (992 * 992 + (996 * 996 % 10000)) / 10000 + 1, two.GetMaxSendCount(&region, &rm));
    // A region that the borders consume counts nothing.
    CBereich_Offset tiny = Region(0, 0, 3, 3);
    EXPECT_EQ(1, Engine({2, 2}).GetMaxSendCount(&tiny, &rm));
}

// ---- Progress through 017: a frame whose pass rows are exactly 10000 pixels per row pair, so every row pair is
// one unit.
struct ProgressLog {
    // The callbacks are static functions without an object, so the record is static too and
    // outlives a test. A test that uses it calls Reset first.
    static std::vector<int> counts;
    static std::vector<int> maxima;
    static int cancelAt;
    static void* context;
    static int Plain(int count, int max) {
        counts.push_back(count);
        maxima.push_back(max);
        // A return value other than 0 asks the interpolation to stop; cancelAt = 0 never does.
        return cancelAt > 0 && count >= cancelAt ? 1 : 0;
    }
    static int WithContext(int count, int, void* ctx) {
        counts.push_back(count);
        context = ctx;
        return 0;
    }
    static void Reset() {
        counts.clear();
        maxima.clear();
        cancelAt = 0;
        context = nullptr;
    }
};
std::vector<int> ProgressLog::counts;
std::vector<int> ProgressLog::maxima;
int ProgressLog::cancelAt = 0;
void* ProgressLog::context = nullptr;

struct ProgressFrame {
    // Pass width 5000: the aligned 5004 columns less 2 on each side; 20 pass rows = 10 row pairs.
    Plane raw{24, 5004, 1000}, r{24, 5004}, g{24, 5004}, b{24, 5004};
    // The matrices are made from the planes, so they must be declared after them.
    CI2Matrix rm = AsMatrix(raw), R = AsMatrix(r), G = AsMatrix(g), B = AsMatrix(b);
    CBereich_Offset region = Region(0, 0, 23, 5003);
    int Run(BMFarbinterpolation017& v) { return v.Interpolate(&region, &rm, &R, &G, &B); }
};

TEST(FullFrameProgress, ReportsOnlyMultiplesOfTheInterval) {
    ProgressLog::Reset();
    ProgressFrame f;
    BMFarbinterpolation017 v;
    v.SetCountMsg(&ProgressLog::Plain);
    v.SendCountIntervall = 3;
    // The caller fills in the maximum before the run, and the callback receives it unchanged. It
    // is 11 for ten units because of the added 1.
    v.MaxSendCount = v.GetMaxSendCount(&f.region, &f.rm);
    EXPECT_EQ(11, v.MaxSendCount);
    ASSERT_EQ(0, f.Run(v));
    EXPECT_EQ((std::vector<int>{3, 6, 9}), ProgressLog::counts);
    EXPECT_EQ((std::vector<int>{11, 11, 11}), ProgressLog::maxima);
    // The tenth unit is counted although 10 is no multiple of 3 and is therefore not reported.
    // PixelRest ends at 0 because the row pairs fill whole units.
    EXPECT_EQ(10, v.SendCounter);
    EXPECT_EQ(0, v.PixelRest);
}

TEST(FullFrameProgress, CancelAtTheFirstReportEndsWithThree) {
    ProgressLog::Reset();
    ProgressLog::cancelAt = 1;
    ProgressFrame f;
    BMFarbinterpolation017 v;
    v.SetCountMsg(&ProgressLog::Plain);
    // The cancel leaves Interpolate as a thrown int. Starting from 0 makes the test fail if
    // nothing is thrown.
    int code = 0;
    try {
        f.Run(v);
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(3, code);
    EXPECT_EQ((std::vector<int>{1}), ProgressLog::counts);
}

TEST(FullFrameProgress, ContextModeAndSwitchingOff) {
    ProgressLog::Reset();
    ProgressFrame f;
    BMFarbinterpolation017 v;
    int token = 0;
    v.CountMsgKontext = &token;
    v.SetCountMsgmC(&ProgressLog::WithContext);
    EXPECT_EQ(2, v.CountMsgModus);
    ASSERT_EQ(0, f.Run(v));
    EXPECT_EQ(10u, ProgressLog::counts.size());
    EXPECT_EQ(&token, ProgressLog::context);
    // Null switches reports off even after a context function.
    ProgressLog::Reset();
    v.SetCountMsg(nullptr);
    EXPECT_EQ(0, v.CountMsgModus);
    ASSERT_EQ(0, f.Run(v));
    EXPECT_TRUE(ProgressLog::counts.empty());
}

TEST(FullFrameProgress, OwnerCountRunsOnAcrossCalls) {
    ProgressFrame f;
    BMFarbinterpolation017 v;
    v.PixelRestStart = 5000; // half a unit carried in from the previous call
    // The run continues from this count and does not reset it, so the expected total is 22.
    v.SendCounter = 7;
    ASSERT_EQ(0, f.Run(v));
    // 5000 * 10000 / 1000 is the carried remainder at the pass's unit: 5 units more than the row pairs.
    EXPECT_EQ(7 + 10 + 5, v.SendCounter);
}

// ---- The border mirror

TEST(BorderMirror, RepeatsTheEdgeAndKeepsReflectingForWideBorders) {
    // The first area has borders narrower than itself. The second is 3 rows by 2 columns, so the
    // reflection has to turn back several times. The third fills the plane and must change
    // nothing, and the last is a single pixel that spreads over everything.
    for (const auto& [ya, yb, xa, xb] :
         std::vector<std::array<int, 4>>{{3, 8, 2, 9}, {7, 9, 6, 7}, {0, 11, 0, 12}, {11, 11, 12, 12}}) {
        Plane p(12, 13);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 13; ++x)
                p.at(y, x) = uint16_t(y >= ya && y <= yb && x >= xa && x <= xb ? 100 * y + x : 9999);
        // Expected values come from this copy. Its border holds 9999, more than any valid pixel
        // (at most 1112), so border values that were not replaced show up.
        const Plane before = p;
        CI2Matrix m = AsMatrix(p);
        dlx::MirrorAroundValidArea(&m, ya, yb, xa, xb);
        // Symmetric reflection with the edge repeated, period twice the valid length.
        const auto src = [](int v, int a, int b) {
            const int n = b - a + 1;
            // d counts from 0 at the first pixel outside the area, and -1 marks a pixel inside.
            // For rows 7 to 9, rows 6 down to 0 take rows 7, 8, 9, 9, 8, 7, 7: row 3 has d = 3 and
            // gets 7 + 6 - 1 - 3 = 9.
            int d = v < a ? a - 1 - v : (v > b ? v - b - 1 : -1);
            if (d < 0)
                return v;
            const int mm = d % (2 * n);
            return v < a ? (mm < n ? a + mm : a + 2 * n - 1 - mm) : (mm < n ? b - mm : b - (2 * n - 1 - mm));
        };
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(before.at(src(y, ya, yb), src(x, xa, xb)), p.at(y, x))
                    << "at " << y << "," << x << " valid " << ya << "-" << yb << " x " << xa << "-" << xb;
    }
}

} // namespace
