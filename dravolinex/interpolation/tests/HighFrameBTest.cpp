/*
 * Checks the six B variants, which turn a raw frame into colour planes with twice its line count,
 * and their grey output. RefB computes the expected planes in three passes: green on every second
 * output row, then red and blue with the help of that green, then the rows between as means of
 * their neighbours. The parameterised test compares these planes with the class under test over
 * modes and phases. Further tests call the hfgreen rules directly and cover flat frames, small or
 * far-reaching regions and refused input.
 */
#include "dravolinex/interpolation/HFFarbinterpolationB001.h"
#include "dravolinex/interpolation/HFFarbinterpolationB002.h"
#include "dravolinex/interpolation/HFFarbinterpolationB004.h"
#include "dravolinex/interpolation/HFFarbinterpolationB006.h"
#include "dravolinex/interpolation/HFFarbinterpolationB007.h"
#include "dravolinex/interpolation/HFFarbinterpolationB008.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace {

using dlx::testing::AsMatrix;
using dlx::testing::Plane;
using dlx::testing::Planes3;
using dlx::testing::PlanesEqual;
using dlx::testing::RandomRaw;
using dlx::testing::Region;

// BName indexes its table by the enumerator's number, so a new variant must take the same position
// there, besides its entries in kAll and MakeB.
enum class BVariant { B001, B002, B004, B006, B007, B008 };
const BVariant kAll[] = {BVariant::B001, BVariant::B002, BVariant::B004,
                         BVariant::B006, BVariant::B007, BVariant::B008};
const char* BName(BVariant v) {
    const char* n[] = {"B001", "B002", "B004", "B006", "B007", "B008"};
    return n[int(v)];
}

// The variants come back as B001 pointers, so B001 has to remain their base class.
std::unique_ptr<HFFarbinterpolationB001> MakeB(BVariant v, int mode) {
    switch (v) {
    case BVariant::B001:
        return std::make_unique<HFFarbinterpolationB001>(mode);
    case BVariant::B002:
        return std::make_unique<HFFarbinterpolationB002>(mode);
    case BVariant::B004:
        return std::make_unique<HFFarbinterpolationB004>(mode);
    case BVariant::B006:
        return std::make_unique<HFFarbinterpolationB006>(mode);
    case BVariant::B007:
        return std::make_unique<HFFarbinterpolationB007>(mode);
    case BVariant::B008:
        return std::make_unique<HFFarbinterpolationB008>(mode);
    }
    return nullptr;
}

// Expects 1 whatever the input, which lets the refusal test use it too; samples that Interpolate
// left alone still hold fill.
Planes3 RunB(HFFarbinterpolationB001& obj, Plane& raw, CBereich_Offset region, int rows, int cols,
             uint16_t fill = 7777) {
    Planes3 out{Plane(rows, cols, fill), Plane(rows, cols, fill), Plane(rows, cols, fill)};
    CI2Matrix mr = AsMatrix(raw), r = AsMatrix(out.R), g = AsMatrix(out.G), b = AsMatrix(out.B);
    EXPECT_EQ(obj.Interpolate(&region, &mr, &r, &g, &b), 1);
    return out;
}

// The doubled line's work area and passes, transcribed from the rules with checked accesses.
struct RefB {
    BVariant v;
    int M;
    const Plane& raw;
    Plane &R, &G, &B;
    int minV = 1, maxV = 16383;
    bool outside = false;
    // These depend on M, which therefore has to be declared before them. Q raw columns stand for
    // one output column, h is the width of a cell, and t is the odd offset to the cell's second
    // column: 1 for M 4 and 8, 3 for M 12 and 16.
    int Q = M / 4, h = M / 2, t = (M / 4) % 2 == 1 ? M / 4 : M / 4 - 1;

    int64_t rw(int r, int c) {
        // The comma expression below sets the flag and then returns 0, so the passes run on and
        // the test checks the flag once at the end.
        if (r < 0 || c < 0 || r >= raw.rows || c >= raw.columns)
            return outside = true, 0;
        return raw.at(r, c);
    }
    int64_t get(Plane& p, int y, int x) {
        if (y < 0 || x < 0 || y >= p.rows || x >= p.columns)
            return outside = true, 0;
        return p.at(y, x);
    }
    void put(Plane& p, int y, int x, int64_t val) {
        if (y < 0 || x < 0 || y >= p.rows || x >= p.columns) {
            outside = true;
            return;
        }
        p.at(y, x) = uint16_t(val);
    }
    int64_t cl(int64_t x) { return x < minV ? minV : (x > maxV ? maxV : x); }
    // Half, rounded towards minus infinity: fl2(-3) = -((3 + 1) / 2) = -2.
    static int64_t fl2(int64_t a) { return a >= 0 ? a / 2 : -((-a + 1) / 2); }

    int64_t green(int r, int c) {
        const int64_t C = rw(r, c), U = rw(r - 1, c), D = rw(r + 1, c), L = rw(r, c - 1), Rt = rw(r, c + 1);
        const int64_t UU = rw(r - 2, c), DD = rw(r + 2, c), LL = rw(r, c - 2), RR = rw(r, c + 2);
        const int64_t av = (U + D) / 2, ah = (L + Rt) / 2, mean = (U + D + L + Rt) / 4;
        // Used by B006, B007 and B008 alike: B006 compares the two gradients, B007 weights the
        // means with them, and B008 reduces them to shifts.
        const int64_t g6v =
            std::max({std::llabs(UU - C), std::llabs(DD - C), std::llabs(U - D)}) + std::llabs(UU + DD - 2 * C);
        const int64_t g6h =
            std::max({std::llabs(RR - C), std::llabs(LL - C), std::llabs(Rt - L)}) + std::llabs(RR + LL - 2 * C);
        switch (v) {
        case BVariant::B001: {
            const int64_t dv = std::llabs(U - D), dh = std::llabs(Rt - L);
            return dv < dh ? av : dh < dv ? ah : mean;
        }
        case BVariant::B002: {
            // Each mean is weighted by the change in the other direction. With |U - D| 10, |Rt -
            // L| 40, av 100 and ah 200 the result is (40 * 100 + 10 * 200) / 50 = 120. S = 0 would
            // divide by zero, and U is returned for it.
            const int64_t S = std::llabs(U - D) + std::llabs(Rt - L);
            return S > 0 ? (std::llabs(Rt - L) * av + std::llabs(U - D) * ah) / S : U;
        }
        case BVariant::B004: {
            // Compares like B006 but with a plain sum of first and second difference, without the
            // maximum over three differences.
            const int64_t gv = std::llabs(UU + DD - 2 * C) + std::llabs(U - D),
                          gh = std::llabs(RR + LL - 2 * C) + std::llabs(Rt - L);
            return gv > gh ? ah : gv < gh ? av : mean;
        }
        case BVariant::B006:
            return g6v > g6h ? ah : g6v < g6h ? av : mean;
        case BVariant::B007:
            return g6v + g6h <= 0 ? mean : (g6h * av + g6v * ah) / (g6v + g6h);
        case BVariant::B008: {
            const int64_t gv = g6v >> 4, gh = g6h >> 4, i = gv + gh;
            int T = 1;
            if (i >= 3) {
                T = 1;
                // Adds one for each binary digit of i / 3. For i = 12, q takes the values 4, 2 and
                // 1, so T ends at 4.
                for (int64_t q = i / 3; q > 0; q /= 2)
                    ++T;
            }
            // Starts at the mean of the calmer direction and moves part of the way to the other.
            // gv 4 and gh 8 give i = 12 and T = 4; with av 100 and ah 200 the result is 100 + ((4
            // * 100) >> 4) = 125. For a negative product, an arithmetic shift rounds down where a
            // division would round towards zero.
            if (gv < gh)
                return av + ((gv * (ah - av)) >> T);
            if (gv > gh)
                return ah + ((gh * (av - ah)) >> T);
            return mean;
        }
        }
        return 0;
    }

    void run(int fr, int fc, int n, int m, int fy, int fx, int ny, int nx) {
        // First pass: a raw row pair becomes four output rows, of which y and y + 2 receive green.
        // It covers the whole area before red and blue begin, because those read green of cells to
        // the right and below.
        for (int r = fr, y = fy; r < fr + n; r += 2, y += 4)
            for (int c = fc, x = fx; c < fc + m; c += h, x += 2) {
                put(G, y, x + 1, rw(r, c + t));
                put(G, y + 2, x, rw(r + 1, c));
                put(G, y + 2, x + 1, green(r + 1, c + t));
                put(G, y, x, green(r, c));
            }
        const bool cd = v != BVariant::B001 && v != BVariant::B002;
        // Stops a cell row early because raw row r + 3 and output row y + 6 are read. The column
        // bound drops the last cell only when h is 2; for M 8 and above, c = fc + m - h still
        // passes and green is read at x + 2 and x + 3, just right of the area, where the plane
        // holds its fill.
        for (int r = fr, y = fy; r < fr + n - 2; r += 2, y += 4)
            for (int c = fc, x = fx; c < fc + m - 2; c += h, x += 2) {
                put(R, y, x, rw(r, c));
                // B001 and B002 average the two raw reds beside the green sample. The others go
                // through the difference to green, taken from the reds at c and c + h.
                put(R, y, x + 1,
                    cd ? cl(get(G, y, x + 1) + fl2(rw(r, c) + rw(r, c + h) - get(G, y, x) - get(G, y, x + 2)))
                       : cl((rw(r, c + t - 1) + rw(r, c + t + 1)) / 2));
                // Mean of red minus green over raw rows r and r + 2, in this column and in the
                // next. Red 300 and green 500 give -200, so a green of 520 between the rows
                // becomes red 320. The place between both columns uses the mean of dV0 and dV1.
                const int64_t dV0 = fl2(rw(r, c) + rw(r + 2, c) - get(G, y, x) - get(G, y + 4, x));
                const int64_t dV1 = fl2(rw(r, c + h) + rw(r + 2, c + h) - get(G, y, x + 2) - get(G, y + 4, x + 2));
                put(R, y + 2, x, cl(get(G, y + 2, x) + dV0));
                put(R, y + 2, x + 1, cl(get(G, y + 2, x + 1) + fl2(dV0 + dV1)));
                put(B, y + 2, x + 1, rw(r + 1, c + t));
                put(B, y + 2, x + 2,
                    cd ? cl(get(G, y + 2, x + 2) +
                            fl2(rw(r + 1, c + t) + rw(r + 1, c + t + h) - get(G, y + 2, x + 1) - get(G, y + 2, x + 3)))
                       : cl((rw(r + 1, c + h - 1) + rw(r + 1, c + h + 1)) / 2));
                // The same for blue, one raw row down and t columns on. Its results go to row y +
                // 4, the top row of the cell below, so blue in the area's first row is not written
                // by this pass.
                const int64_t e0 =
                    fl2(rw(r + 1, c + t) + rw(r + 3, c + t) - get(G, y + 2, x + 1) - get(G, y + 6, x + 1));
                const int64_t e1 =
                    fl2(rw(r + 1, c + t + h) + rw(r + 3, c + t + h) - get(G, y + 2, x + 3) - get(G, y + 6, x + 3));
                put(B, y + 4, x + 1, cl(get(G, y + 4, x + 1) + e0));
                put(B, y + 4, x + 2, cl(get(G, y + 4, x + 2) + fl2(e0 + e1)));
            }
        // Runs last, when the rows it averages are finished. The area's bottom row averages with
        // row fy + ny, which lies below the area but must exist in the plane.
        for (int yo = fy + 1; yo < fy + ny; yo += 2)
            for (int x = fx; x < fx + nx; ++x)
                for (Plane* p : {&G, &B, &R})
                    put(*p, yo, x, (get(*p, yo - 1, x) + get(*p, yo + 1, x)) / 2);
    }
};

struct BCase {
    BVariant v;
    int M, phase;
};

class HighFrameBAgainstReference : public ::testing::TestWithParam<BCase> {};

TEST_P(HighFrameBAgainstReference, EqualsThePassesInTheInterior) {
    const BCase k = GetParam();
    // For M 12 the frame has 125 columns and the region 101, which gives m = 96 and 32 output
    // columns from column 4 on. OC is 41 + 8 = 49, enough room for the reads to the right of the
    // area.
    const int rows = 24, W = 10 * k.M + 5;
    Plane raw = RandomRaw(rows, W, k.phase == 3 ? 65535 : 16383, unsigned(k.M * 11 + k.phase + int(k.v)));
    const CBereich_Offset region = Region(0, 0, rows - 7, W - 1 - 2 * k.M, k.phase);
    const int outRows = 2 * rows + 4, OC = 4 * W / k.M + 8;
    auto obj = MakeB(k.v, k.M);
    obj->MaxGrauwert = k.phase == 3 ? 65535 : 16383;
    Planes3 got = RunB(*obj, raw, region, outRows, OC);
    ASSERT_TRUE(obj->HasWorkArea());

    // Raw work area from the shared rule (checked in the A tests), the doubled output by the rule here.
    const int fr = obj->RawFirstRow(), fc = obj->RawFirstColumn();
    int n = rows - 7 + 1;
    n -= n % 2;
    while (fr + n > rows - 2)
        n -= 2;
    int m = (W - 2 * k.M) - (W - 2 * k.M) % k.M;
    while (fc + m >= W)
        m -= k.M;
    // Lines double and Q raw columns make one output column: fr 2 and fc 12 with M 12 give fy 4
    // and fx 12 / 3 = 4.
    const int Q = k.M / 4, fy = 2 * fr, fx = fc / Q;
    EXPECT_EQ(obj->OutFirstRow(), fy);
    EXPECT_EQ(obj->OutFirstColumn(), fx);
    EXPECT_EQ(obj->OutRows(), 2 * n);
    EXPECT_EQ(obj->OutColumns(), 4 * m / k.M);

    Planes3 want{Plane(outRows, OC, 7777), Plane(outRows, OC, 7777), Plane(outRows, OC, 7777)};
    RefB ref{k.v, k.M, raw, want.R, want.G, want.B};
    ref.maxV = obj->MaxGrauwert;
    ref.run(fr, fc, n, m, fy, fx, 2 * n, m / Q);
    ASSERT_FALSE(ref.outside);
    EXPECT_TRUE(PlanesEqual(want.G, got.G, "G"));
    EXPECT_TRUE(PlanesEqual(want.R, got.R, "R"));
    EXPECT_TRUE(PlanesEqual(want.B, got.B, "B"));
}

std::vector<BCase> BCases() {
    std::vector<BCase> out;
    // The modes are multiples of four, so M / 4 has no remainder. Six variants, four modes and
    // four phases give 96 cases.
    for (BVariant v : kAll)
        for (int M : {4, 8, 12, 16})
            for (int phase = 0; phase < 4; ++phase)
                out.push_back({v, M, phase});
    return out;
}

INSTANTIATE_TEST_SUITE_P(All, HighFrameBAgainstReference, ::testing::ValuesIn(BCases()),
                         [](const ::testing::TestParamInfo<BCase>& i) {
                             return std::string(BName(i.param.v)) + "_M" + std::to_string(i.param.M) + "_phase" +
                                    std::to_string(i.param.phase);
                         });

TEST(HighFrameB, FlatFrameGivesFlatPlanes) {
    for (BVariant v : kAll)
        for (int M : {4, 8, 12, 16}) {
            auto obj = MakeB(v, M);
            Plane raw(30, 10 * M, 2345);
            // 60 x 40 matches the frame: twice its 30 lines, and four columns for each of the 10
            // groups of M. With a fill equal to the raw value, unwritten border samples pass as
            // well.
            Planes3 out = RunB(*obj, raw, Region(0, 0, 29, 10 * M - 1, 0), 60, 40, 2345);
            for (const Plane* p : {&out.R, &out.G, &out.B})
                for (uint16_t x : p->values)
                    ASSERT_EQ(x, 2345) << BName(v) << " M " << M;
        }
}

TEST(HighFrameB, GreenRules) {
    // B002: U = D and L = Rt gives U, not the mean of U and L.
    EXPECT_EQ(hfgreen::RatioWeighted(100, 100, 300, 300), 100);
    EXPECT_EQ(hfgreen::RatioWeighted(100, 100, 100, 100), 100);
    // The shift rule: 1 + bit length of i / 3.
    EXPECT_EQ(hfgreen::ShiftFor(0), 1);
    EXPECT_EQ(hfgreen::ShiftFor(2), 1);
    EXPECT_EQ(hfgreen::ShiftFor(3), 2);
    EXPECT_EQ(hfgreen::ShiftFor(5), 2);
    EXPECT_EQ(hfgreen::ShiftFor(6), 3);
    EXPECT_EQ(hfgreen::ShiftFor(11), 3);
    EXPECT_EQ(hfgreen::ShiftFor(12), 4);
    // 12287 / 3 = 4095 has 12 binary digits. 4096 and 8191, the quotients at both ends of the loop
    // below, have 13, so the result must be 14 throughout.
    EXPECT_EQ(hfgreen::ShiftFor(12287), 13);
    for (int i = 12288; i <= 24575; ++i)
        ASSERT_EQ(hfgreen::ShiftFor(i), 14) << i;
    static_assert(hfgreen::ShiftFor(24575) == 14, "computed at compile time");
    // gv = gh = 0 gives the four-neighbour mean.
    EXPECT_EQ(hfgreen::ShiftWeighted(500, 400, 400, 600, 600, 500, 500, 500, 500), 500);
    // A vertical edge-free column (gv small), strong horizontal change (gh large): between av and ah, nearer av.
    const int av = 1000, ah = 3000;
    // By the rule in RefB::green the vertical gradient is 10 and the horizontal one 8800. After
    // the shift by 4 they are 0 and 550, so the result is av itself.
    const int32_t g = hfgreen::ShiftWeighted(1000, 1000, 1000, 2000, 4000, 1010, 990, 200, 5800);
    EXPECT_GE(g, av);
    EXPECT_LE(g, ah);
    EXPECT_LT(g - av, ah - g);
    // 16-bit values: the weighted products pass 2^31 and must not wrap.
    const int32_t w = hfgreen::GradientWeighted(65535, 65535, 0, 65535, 65535, 0, 65535, 65535, 0);
    EXPECT_GE(w, 0);
    EXPECT_LE(w, 65535);
}

TEST(HighFrameB, GreyCopiesMeasuredValuesAndAveragesOddRows) {
    HFFarbinterpolationB001 b(8);
    Plane raw = RandomRaw(20, 80, 16383, 4);
    Plane grey(40, 40, 7777);
    CI2Matrix mr = AsMatrix(raw), mg = AsMatrix(grey);
    CBereich_Offset region = Region(0, 0, 19, 79, 0);
    EXPECT_EQ(b.InterpolateGrau(&region, &mr, &mg), 1);
    ASSERT_TRUE(b.HasWorkArea());
    const int fr = b.RawFirstRow(), fc = b.RawFirstColumn(), fy = b.OutFirstRow(), fx = b.OutFirstColumn();
    EXPECT_EQ(fy, 2 * fr);
    EXPECT_EQ(b.OutColumns(), 4 * b.RawColumns() / 8);
    for (int k = 0; 4 * k < b.OutRows(); ++k)
        for (int j = 0; 2 * j < b.OutColumns(); ++j) {
            // For M 8 a cell is 4 raw columns wide and its second column lies 1 further, the h and
            // t of RefB. Grey keeps the raw samples as they are, whatever their colour.
            const int r = fr + 2 * k, c = fc + 4 * j, y = fy + 4 * k, x = fx + 2 * j;
            ASSERT_EQ(grey.at(y, x), raw.at(r, c));
            ASSERT_EQ(grey.at(y, x + 1), raw.at(r, c + 1));
            ASSERT_EQ(grey.at(y + 2, x), raw.at(r + 1, c));
            ASSERT_EQ(grey.at(y + 2, x + 1), raw.at(r + 1, c + 1));
        }
    // Ends before the area's bottom row, whose lower neighbour lies outside the area.
    for (int y = fy + 1; y < fy + b.OutRows() - 1; y += 2)
        for (int x = fx; x < fx + b.OutColumns(); ++x)
            ASSERT_EQ(grey.at(y, x), (grey.at(y - 1, x) + grey.at(y + 1, x)) / 2) << y << " " << x;
    EXPECT_EQ(grey.at(fy - 1, fx), 7777);
    EXPECT_EQ(grey.at(fy, fx - 1), 7777);
}

TEST(HighFrameB, NothingOutsideTheMatricesIsTouched) {
    struct Place {
        int r0, c0, r1, c1, outRows, outCols;
    };
    const Place places[] = {
        {0, 0, -1, -1, 60, 60}, {2, 2, -1, -1, 60, 60}, {0, 0, -1, -1, 8, 4}, {3, 5, -1, -1, 12, 6},
        {0, 0, -1, -1, 29, 9},  {4, 1, 15, -1, 50, 11}, {9, 9, -1, -1, 4, 2}, {-3, -9, 300, 900, 60, 60},
    };
    for (BVariant v : kAll)
        for (int M : {4, 8, 12, 16})
            for (int phase = 0; phase < 4; ++phase)
                for (const Place& p : places) {
                    const int rows = 22, W = 6 * M + 3;
                    Plane raw = RandomRaw(rows, W, 65535, unsigned(M + phase));
                    auto obj = MakeB(v, M);
                    // A negative end stands for the last raw row or column; the starts -3 and -9
                    // are passed on as they are, together with ends far past the frame.
                    RunB(*obj, raw, Region(p.r0, p.c0, p.r1 < 0 ? rows - 1 : p.r1, p.c1 < 0 ? W - 1 : p.c1, phase),
                         p.outRows, p.outCols);
                    Plane grey(p.outRows, p.outCols);
                    CI2Matrix mr = AsMatrix(raw), mg = AsMatrix(grey);
                    CBereich_Offset region =
                        Region(p.r0, p.c0, p.r1 < 0 ? rows - 1 : p.r1, p.c1 < 0 ? W - 1 : p.c1, phase);
                    // Sends the grey path through the same places. No sample is compared; the call
                    // serves to expose accesses beyond the buffers when a memory checker is
                    // active.
                    obj->InterpolateGrau(&region, &mr, &mg);
                }
}

TEST(HighFrameB, RefusedInputLeavesEveryPlaneUnchanged) {
    Plane raw = RandomRaw(30, 120, 16383, 3);
    CI2Matrix mraw = AsMatrix(raw), empty;
    for (BVariant v : kAll) {
        // Mode 2 yields a work area in the A classes but is refused here, as are zero, the odd
        // modes and the negative one.
        for (int mode : {0, 2, 3, 7, -8}) {
            auto obj = MakeB(v, mode);
            Planes3 out = RunB(*obj, raw, Region(0, 0, 29, 119, 0), 60, 60);
            EXPECT_FALSE(obj->HasWorkArea()) << mode;
            for (const Plane* p : {&out.R, &out.G, &out.B})
                EXPECT_TRUE(PlanesEqual(Plane(60, 60, 7777), *p)) << BName(v) << " mode " << mode;
        }
        auto obj = MakeB(v, 12);
        Plane r(60, 60, 9), g(60, 60, 9), b(60, 59, 9);
        CI2Matrix mr = AsMatrix(r), mg = AsMatrix(g), mb = AsMatrix(b);
        CBereich_Offset region = Region(0, 0, 29, 119, 0);
        obj->Interpolate(&region, &mraw, &mr, &mg, &mb); // B narrower than G
        EXPECT_FALSE(obj->HasWorkArea());
        // r doubles as the blue plane because b is too narrow and would cause a refusal by itself,
        // hiding the effect of the empty raw matrix.
        obj->Interpolate(&region, &empty, &mr, &mg, &mr);
        EXPECT_FALSE(obj->HasWorkArea());
        obj->InterpolateGrau(&region, &mraw, nullptr);
        EXPECT_FALSE(obj->HasWorkArea());
        // Seven columns cannot hold a group of 12, so the region yields no cell although it lies
        // inside the frame.
        CBereich_Offset thin = Region(4, 24, 5, 30, 0);
        obj->Interpolate(&thin, &mraw, &mr, &mg, &mr);
        EXPECT_FALSE(obj->HasWorkArea());
        EXPECT_TRUE(PlanesEqual(Plane(60, 60, 9), r));
        EXPECT_TRUE(PlanesEqual(Plane(60, 60, 9), g));
        EXPECT_TRUE(PlanesEqual(Plane(60, 59, 9), b));
        // Asked after a refused call, so the value for mode 12 must be available without a work
        // area.
        EXPECT_EQ(obj->GetMaxRand(), 6);
    }
}

} // namespace
