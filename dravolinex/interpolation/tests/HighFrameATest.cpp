/*
 * Runs the A001, A002 and A003 colour interpolations on small raw frames and compares the red,
 * green and blue planes and the reported work area with values worked out here. RefGeometry gives
 * the expected work area, and Reference then walks its cells on plain indices; the parameterised
 * test feeds both with the same frame and compares whole planes. MakeA picks the class under test,
 * and RunA prefills the planes with a marker value so that a sample left unwritten shows up. The
 * remaining tests cover flat frames, grey limits, regions at or past the frame's edges, refused
 * input and border mirroring.
 */
#include "dravolinex/interpolation/HFFarbinterpolationA001.h"
#include "dravolinex/interpolation/HFFarbinterpolationA002.h"
#include "dravolinex/interpolation/HFFarbinterpolationA003.h"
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

enum class AVariant { A001, A002, A003 };

// Hands the variants out through A001, their common base, so that one test body can drive all
// three. The mode passed on is the M of the formulas below.
std::unique_ptr<HFFarbinterpolationA001> MakeA(AVariant v, int mode) {
    switch (v) {
    case AVariant::A001:
        return std::make_unique<HFFarbinterpolationA001>(mode);
    case AVariant::A002:
        return std::make_unique<HFFarbinterpolationA002>(mode);
    case AVariant::A003:
        return std::make_unique<HFFarbinterpolationA003>(mode);
    }
    return nullptr;
}

const char* AName(AVariant v) {
    return v == AVariant::A001 ? "A001" : v == AVariant::A002 ? "A002" : "A003";
}

// fr, fc, n and m are the first row, first column, height and width in the raw frame; fy, fx, ny
// and nx are the same four in the output planes. Rows map one to one, while M raw columns become
// two output columns, hence nx = m / (M / 2).
struct AGeometry {
    int fr, fc, n, m, fy, fx, ny, nx;
};

// The work area as the steps describe it, loops and all.
AGeometry RefGeometry(int r0, int c0, int r1, int c1, int phase, int M, int rawRows, int W, int outRows, int OC) {
    // Worked case: region (3,5) to (30,97), phase 1, M 12, raw 40 x 120, output 40 x 20. Row 2
    // lies above the region and becomes 4; column 4 + 1 = 5 stays. Height 28 and width 93 - 9 = 84
    // fit, so fr 4, fc 5, n 28, m 84, fy 1, fx 0, ny 28 and nx 84 / 6 = 14.
    auto even = [](int v) { return v - v % 2; };
    const int H = M / 2;
    // Bit 1 of phase shifts the start row and bit 0 the start column by one, which puts the corner
    // on the parity of the red samples. The later steps add even amounts so that this parity
    // survives.
    int fr = even(r0) + ((phase >> 1) & 1), fc = even(c0) + (phase & 1);
    if (fc < c0)
        fc += 2;
    if (fr < r0)
        fr += 2;
    while (fr <= 1)
        fr += 2;
    // A start at column 0 or 1 moves by a whole M, not by 2, because A002 and A003 read column c -
    // M of the first cell.
    while (fc <= 1)
        fc += M;
    int n = even(r1 - r0 + 1), m = (c1 - c0 + 1) - (c1 - c0 + 1) % M;
    // The last cell ends in row fr + n - 1 and the weighted green there reads two rows further, so
    // row fr + n + 1 must still exist.
    while (fr + n > rawRows - 2)
        n -= 2;
    // Strict on this side: column fc + m itself has to exist. With W 120, fc 12 and m 108 the sum
    // is 120, so m drops to 96.
    while (fc + m >= W)
        m -= M;
    const int fy = fr - r0, fx = (fc - c0) / H;
    int ny = n, nx = m / H;
    // A small output cuts the area by whole cells of two. Region (4,26) to (31,110) with phase 3,
    // M 4 and a 12 x 9 output has fy 1, fx 0, ny 28 and nx 42; these shrink to 10 and 8, and the
    // raw size returned with them is 10 x 16.
    while (fy + ny > outRows)
        ny -= 2;
    while (fx + nx > OC)
        nx -= 2;
    return {fr, fc, ny, H * nx, fy, fx, ny, nx};
}

// Straight transcription of the cell steps on index arithmetic; every access is checked so that the reference
// is only used where no neighbour leaves a matrix.
struct Reference {
    AVariant v;
    // M is the distance between raw columns of neighbouring cells, s the odd offset from a cell's
    // first column to its second. The caller derives s as ((M / 2) & ~1) + 1: 3 for M 4, 5 for M 8
    // and 10, 7 for M 12.
    int M, s;
    const Plane& raw;
    Plane &R, &G, &B;
    int minV = 1, maxV = 16383;
    // Set by the first access beyond a matrix and not reset afterwards.
    bool outside = false;

    int64_t raw_(int r, int c) {
        if (r < 0 || c < 0 || r >= raw.rows || c >= raw.columns) {
            outside = true;
            return 0;
        }
        return raw.at(r, c);
    }
    // Reads back green that earlier steps wrote, so the result depends on the order of the cells;
    // a place not reached yet yields the plane's fill value.
    int64_t g(int y, int x) {
        if (y < 0 || x < 0 || y >= G.rows || x >= G.columns) {
            outside = true;
            return 0;
        }
        return G.at(y, x);
    }
    void put(Plane& p, int y, int x, int64_t val) {
        if (y < 0 || x < 0 || y >= p.rows || x >= p.columns) {
            outside = true;
            return;
        }
        p.at(y, x) = uint16_t(val);
    }
    int64_t clampV(int64_t x) { return x < minV ? minV : (x > maxV ? maxV : x); }
    // Rounds towards minus infinity, unlike plain division: floorDiv(-3, 2) is -((3 + 1) / 2) =
    // -2, where -3 / 2 gives -1. Differences of colour and green can be negative, so the two would
    // part by one grey level.
    static int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

    // Averages along the direction with the smaller difference, and over four neighbours on a tie.
    // Up 100, down 110, left 200 and right 300 give dv 10 and dh 100, so the result is 105.
    int64_t edge(int r, int c) {
        const int64_t up = raw_(r - 1, c), dn = raw_(r + 1, c), l = raw_(r, c - 1), rt = raw_(r, c + 1);
        const int64_t dv = std::llabs(up - dn), dh = std::llabs(rt - l);
        return dv < dh ? (up + dn) / 2 : dh < dv ? (l + rt) / 2 : (up + dn + l + rt) / 4;
    }
    // Diagonal counterpart of edge, for places where the wanted colour sits on the four corners,
    // as blue does around a red sample.
    int64_t diag(int r, int c) {
        const int64_t a1 = raw_(r + 1, c - 1), a2 = raw_(r - 1, c + 1), b1 = raw_(r + 1, c + 1),
                      b2 = raw_(r - 1, c - 1);
        const int64_t d1 = std::llabs(a1 - a2), d2 = std::llabs(b1 - b2);
        return d1 < d2 ? (a1 + a2) / 2 : d2 < d1 ? (b1 + b2) / 2 : (a1 + a2 + b1 + b2) / 4;
    }
    int64_t weighted(int r, int c) {
        const int64_t C = raw_(r, c), U = raw_(r - 1, c), D = raw_(r + 1, c), L = raw_(r, c - 1), Rt = raw_(r, c + 1);
        const int64_t UU = raw_(r - 2, c), DD = raw_(r + 2, c), LL = raw_(r, c - 2), RR = raw_(r, c + 2);
        // Adds the largest of three first differences to a second difference, so a thin line
        // through C counts even when U equals D: with UU = DD = 100 and C = 200 this is 100 + 200
        // = 300.
        const int64_t gv =
            std::max({std::llabs(UU - C), std::llabs(DD - C), std::llabs(U - D)}) + std::llabs(UU + DD - 2 * C);
        const int64_t gh =
            std::max({std::llabs(RR - C), std::llabs(LL - C), std::llabs(Rt - L)}) + std::llabs(RR + LL - 2 * C);
        // Both gradients are sums of absolute values, so zero means a flat surround; without this
        // branch the division below would be by zero.
        if (gv + gh <= 0)
            return (U + D + Rt + L) / 4;
        // The weights are crossed, so the calmer direction counts more. With gv 30, gh 10,
        // vertical mean 100 and horizontal mean 200 the result is (10 * 100 + 30 * 200) / 40 =
        // 175.
        return (gh * ((U + D) / 2) + gv * ((Rt + L) / 2)) / (gv + gh);
    }
    // Colour difference among four same-colour values (p, gp) pairs: main (0, 1), anti (2, 3).
    int64_t diagDiff(int64_t p0, int64_t g0, int64_t p1, int64_t g1, int64_t p2, int64_t g2, int64_t p3, int64_t g3) {
        // The pair whose raw values differ less decides. If that pair is 300 and 302 with green
        // 500 at both, floorDiv(602 - 1000, 2) = -199 is what the caller adds to the green of the
        // target place.
        const int64_t dm = std::llabs(p0 - p1), da = std::llabs(p2 - p3);
        if (da < dm)
            return floorDiv(p2 + p3 - g2 - g3, 2);
        if (dm < da)
            return floorDiv(p0 + p1 - g0 - g1, 2);
        return floorDiv(p0 + p1 + p2 + p3 - g0 - g1 - g2 - g3, 4);
    }

    // Turns one raw cell into a 2 x 2 output block with red top left and blue bottom right.
    // Measured samples are copied and green is completed first, because the colour steps of A002
    // and A003 read G.
    void cell(int r, int c, int y, int x) {
        put(R, y, x, raw_(r, c));
        put(G, y, x + 1, raw_(r, c + s));
        put(G, y + 1, x, raw_(r + 1, c));
        put(B, y + 1, x + 1, raw_(r + 1, c + s));
        put(G, y + 1, x + 1, v == AVariant::A003 ? weighted(r + 1, c + s) : edge(r + 1, c + s));
        put(G, y, x, v == AVariant::A003 ? weighted(r, c) : edge(r, c));
        if (v == AVariant::A001) {
            // A001 takes the missing colours from raw neighbours alone, so the block is complete
            // when the cell is done and the order of cells does not matter.
            put(R, y, x + 1, (raw_(r, c + s - 1) + raw_(r, c + s + 1)) / 2);
            put(R, y + 1, x, (raw_(r, c) + raw_(r + 2, c)) / 2);
            put(B, y, x + 1, (raw_(r - 1, c + s) + raw_(r + 1, c + s)) / 2);
            put(B, y + 1, x, (raw_(r + 1, c - 1) + raw_(r + 1, c + 1)) / 2);
            put(R, y + 1, x + 1, diag(r + 1, c + s));
            put(B, y, x, diag(r, c));
            return;
        }
        // A002 and A003 interpolate the difference to green instead of the colour. Red at x - 1
        // lies between this cell and the one to the left, whose green is already there; the steps
        // for red thus finish blocks to the left and above, not the current one.
        put(R, y, x - 1, clampV(g(y, x - 1) + floorDiv(raw_(r, c) + raw_(r, c - M) - g(y, x) - g(y, x - 2), 2)));
        put(R, y - 1, x, clampV(g(y - 1, x) + floorDiv(raw_(r, c) + raw_(r - 2, c) - g(y, x) - g(y - 2, x), 2)));
        put(B, y, x + 1,
            clampV(g(y, x + 1) +
                   floorDiv(raw_(r + 1, c + s) + raw_(r - 1, c + s) - g(y + 1, x + 1) - g(y - 1, x + 1), 2)));
        put(B, y + 1, x,
            clampV(g(y + 1, x) +
                   floorDiv(raw_(r + 1, c + s) + raw_(r + 1, c + s - M) - g(y + 1, x + 1) - g(y + 1, x - 1), 2)));
        // Red at the blue place of the upper left block. The main pair is this cell and the one
        // diagonally behind it, the other pair the upper and the left cell. Reading y - 2 and x -
        // 2 requires the area to start at least two output rows and columns in.
        put(R, y - 1, x - 1,
            clampV(g(y - 1, x - 1) + diagDiff(raw_(r, c), g(y, x), raw_(r - 2, c - M), g(y - 2, x - 2), raw_(r - 2, c),
                                              g(y - 2, x), raw_(r, c - M), g(y, x - 2))));
        // The blue samples around a red one sit in columns c + s and c + s - M: for M 12, seven to
        // the right and five to the left.
        put(B, y, x,
            clampV(g(y, x) + diagDiff(raw_(r + 1, c + s), g(y + 1, x + 1), raw_(r - 1, c + s - M), g(y - 1, x - 1),
                                      raw_(r - 1, c + s), g(y - 1, x + 1), raw_(r + 1, c + s - M), g(y + 1, x - 1))));
    }

    // Goes row by row from the top left, an order A002 and A003 need because cell reads green from
    // above and from the left. j counts groups of M raw columns, and each group yields two output
    // columns.
    void run(const AGeometry& a) {
        for (int i = 0; i < a.n; i += 2)
            for (int j = 0; j * M < a.m; ++j)
                cell(a.fr + i, a.fc + j * M, a.fy + i, a.fx + 2 * j);
    }
};

Planes3 RunA(HFFarbinterpolationA001& obj, Plane& raw, CBereich_Offset region, int outRows, int outCols,
             uint16_t fill = 7777) {
    Planes3 out{Plane(outRows, outCols, fill), Plane(outRows, outCols, fill), Plane(outRows, outCols, fill)};
    CI2Matrix mr = AsMatrix(raw), r = AsMatrix(out.R), g = AsMatrix(out.G), b = AsMatrix(out.B);
    // The value 1 is expected for refused input as well; HasWorkArea is what tells the two
    // outcomes apart.
    EXPECT_EQ(obj.Interpolate(&region, &mr, &r, &g, &b), 1);
    return out;
}

// Work area

TEST(HighFrameGeometry, OriginRegionStartsAtRowTwoAndColumnM) {
    // Start column 0 moves to M, and M / (M / 2) = 2 makes the first output column 2 for each mode
    // in the list.
    for (int M : {4, 8, 10, 12, 16}) {
        HFFarbinterpolationA001 a(M);
        Plane raw(40, 10 * M, 100);
        Planes3 out = RunA(a, raw, Region(0, 0, 39, 10 * M - 1, 0), 40, 20);
        EXPECT_EQ(a.RawFirstRow(), 2) << M;
        EXPECT_EQ(a.RawFirstColumn(), M) << M;
        EXPECT_EQ(a.OutFirstRow(), 2) << M;
        EXPECT_EQ(a.OutFirstColumn(), 2) << M;
        EXPECT_EQ(out.R.at(1, 2), 7777) << M;
        EXPECT_EQ(out.R.at(2, 1), 7777) << M;
        EXPECT_EQ(out.R.at(2, 2), 100) << M;
    }
}

TEST(HighFrameGeometry, MatchesTheLoopsOfTheWorkAreaRule) {
    struct Case {
        int r0, c0, r1, c1, phase, M, rawRows, W, outRows, OC;
    };
    // The cases include odd starts, all four phases, outputs smaller than the region, and M 2,
    // where raw and output columns are equal in number.
    const Case cases[] = {
        {0, 0, 39, 119, 0, 12, 40, 120, 40, 20},  {3, 5, 30, 97, 1, 12, 40, 120, 40, 20},
        {4, 26, 31, 110, 3, 4, 40, 120, 12, 9},   {1, 1, 38, 118, 2, 8, 40, 120, 60, 60},
        {6, 24, 33, 117, 0, 10, 40, 120, 40, 40}, {10, 30, 20, 77, 1, 16, 40, 120, 8, 7},
        {2, 2, 39, 119, 3, 2, 40, 120, 40, 200},
    };
    for (const Case& k : cases) {
        const AGeometry ref = RefGeometry(k.r0, k.c0, k.r1, k.c1, k.phase, k.M, k.rawRows, k.W, k.outRows, k.OC);
        HFFarbinterpolationA001 a(k.M);
        Plane raw(k.rawRows, k.W, 5);
        RunA(a, raw, Region(k.r0, k.c0, k.r1, k.c1, k.phase), k.outRows, k.OC);
        const std::string at =
            "region (" + std::to_string(k.r0) + "," + std::to_string(k.c0) + ") M " + std::to_string(k.M);
        EXPECT_EQ(a.RawFirstRow(), ref.fr) << at;
        EXPECT_EQ(a.RawFirstColumn(), ref.fc) << at;
        EXPECT_EQ(a.RawRows(), ref.n) << at;
        EXPECT_EQ(a.RawColumns(), ref.m) << at;
        EXPECT_EQ(a.OutFirstRow(), ref.fy) << at;
        EXPECT_EQ(a.OutFirstColumn(), ref.fx) << at;
        EXPECT_EQ(a.OutRows(), ref.ny) << at;
        EXPECT_EQ(a.OutColumns(), ref.nx) << at;
    }
}

TEST(HighFrameGeometry, WidthNotAMultipleOfMDropsTheRemainder) {
    HFFarbinterpolationA001 a(12);
    Plane raw(40, 200, 50);
    // 12 * 5 + 7 columns from column 24: five groups, the last at raw column 72.
    Planes3 out = RunA(a, raw, Region(4, 24, 35, 24 + 66, 0), 40, 40);
    EXPECT_EQ(a.RawColumns(), 60);
    // 60 raw columns in steps of 6 give output columns 0 to 9, so column 10 keeps the fill.
    EXPECT_EQ(a.OutColumns(), 10);
    EXPECT_EQ(out.G.at(4, 9), 50);
    EXPECT_EQ(out.G.at(4, 10), 7777);
}

TEST(HighFrameGeometry, PhaseOneTakesRedFromOddColumns) {
    HFFarbinterpolationA001 a(8);
    Plane raw(30, 96);
    for (int y = 0; y < raw.rows; ++y)
        for (int x = 0; x < raw.columns; ++x)
            raw.at(y, x) = uint16_t(1000 * (y % 2) + x); // value tells row parity and column
    Planes3 out = RunA(a, raw, Region(4, 16, 25, 79, 1), 30, 40);
    ASSERT_EQ(a.RawFirstColumn() % 2, 1);
    // Raw columns stay below 96 and so cannot mix with the 1000 that marks odd rows. The area
    // starts at column 17: red of group 0 reads 17, and blue, one row down and five columns on,
    // reads 1000 + 17 + 5 = 1022.
    for (int j = 0; j < a.OutColumns() / 2; ++j) {
        const int x = a.OutFirstColumn() + 2 * j, y = a.OutFirstRow();
        EXPECT_EQ(out.R.at(y, x), a.RawFirstColumn() + 8 * j);
        EXPECT_EQ(out.R.at(y, x) % 2, 1);
        EXPECT_EQ(out.B.at(y + 1, x + 1), 1000 + a.RawFirstColumn() + 8 * j + 5);
    }
}

// Against the reference

struct RefCase {
    AVariant v;
    int M, phase, maxValue;
};

class HighFrameAgainstReference : public ::testing::TestWithParam<RefCase> {};

TEST_P(HighFrameAgainstReference, EqualsTheStepFormulasInTheInterior) {
    const RefCase k = GetParam();
    // For M 12 the frame is 171 columns wide and the region ends at 158. Its 159 columns hold 13
    // groups, which fill output columns 2 to 27 of 33; the spare ones reveal a write past the
    // area.
    const int rows = 40, W = 14 * k.M + 3, outRows = 44, OC = 2 * 14 + 5;
    Plane raw = RandomRaw(rows, W, k.maxValue, unsigned(k.M * 7 + k.phase));
    // From the frame's corner the work area starts two output rows and columns in, so no neighbour of the
    // reference leaves a matrix.
    const CBereich_Offset region = Region(0, 0, rows - 5, W - 1 - k.M, k.phase);
    auto obj = MakeA(k.v, k.M);
    obj->MaxGrauwert = k.maxValue;
    Planes3 got = RunA(*obj, raw, region, outRows, OC);

    Planes3 want{Plane(outRows, OC, 7777), Plane(outRows, OC, 7777), Plane(outRows, OC, 7777)};
    Reference ref{k.v, k.M, ((k.M / 2) & ~1) + 1, raw, want.R, want.G, want.B};
    // The reference needs the same upper limit as the object, or it would still cut at 16383 in
    // the 16-bit cases.
    ref.maxV = k.maxValue;
    ref.run(RefGeometry(region.firstRow, region.firstColumn, region.lastRow, region.lastColumn, k.phase, k.M, rows, W,
                        outRows, OC));
    // The reference reads 0 outside a matrix, so after such an access the comparison would say
    // nothing about the class.
    ASSERT_FALSE(ref.outside) << "case reaches the matrices' edges";
    EXPECT_TRUE(PlanesEqual(want.R, got.R, "R"));
    EXPECT_TRUE(PlanesEqual(want.G, got.G, "G"));
    EXPECT_TRUE(PlanesEqual(want.B, got.B, "B"));
}

// Three variants, five modes and four phases give 60 cases; phase 3 is the one that uses the full
// 16-bit range.
std::vector<RefCase> RefCases() {
    std::vector<RefCase> out;
    for (AVariant v : {AVariant::A001, AVariant::A002, AVariant::A003})
        for (int M : {4, 8, 10, 12, 16})
            for (int phase = 0; phase < 4; ++phase)
                out.push_back({v, M, phase, phase == 3 ? 65535 : 16383});
    return out;
}

INSTANTIATE_TEST_SUITE_P(All, HighFrameAgainstReference, ::testing::ValuesIn(RefCases()),
                         [](const ::testing::TestParamInfo<RefCase>& i) {
                             return std::string(AName(i.param.v)) + "_M" + std::to_string(i.param.M) + "_phase" +
                                    std::to_string(i.param.phase) + "_max" + std::to_string(i.param.maxValue);
                         });

// Flat frames

TEST(HighFrameFlat, FlatFrameGivesFlatPlanes) {
    for (AVariant v : {AVariant::A001, AVariant::A002, AVariant::A003})
        for (int M : {4, 8, 10, 12, 16}) {
            auto obj = MakeA(v, M);
            Plane raw(36, 12 * M, 1234);
            // The fill equals the raw value, so samples left unwritten, and fill that A002 and
            // A003 read as green at the border, do not disturb the check.
            Planes3 out = RunA(*obj, raw, Region(0, 0, 35, 12 * M - 1, 0), 36, 24, 1234);
            for (const Plane* p : {&out.R, &out.G, &out.B})
                for (uint16_t x : p->values)
                    ASSERT_EQ(x, 1234) << AName(v) << " M " << M;
        }
}

dlx::testing::RgbImage ThreeFlat(int rows, int cols, uint16_t r, uint16_t g, uint16_t b) {
    return dlx::testing::RgbImage{Plane(rows, cols, r), Plane(rows, cols, g), Plane(rows, cols, b)};
}

TEST(HighFrameFlat, A002ReturnsPerColourFlatPlanes) {
    for (int M : {4, 10, 12})
        for (int phase = 0; phase < 4; ++phase) {
            HFFarbinterpolationA002 a(M);
            // Three distinct values make a swapped colour or a wrong phase visible. Between
            // samples, red is 500 + (600 - 1000) / 2 = 300 and blue 500 + (400 - 1000) / 2 = 200.
            Plane raw = dlx::testing::Mosaic(ThreeFlat(40, 14 * M, 300, 500, 200), phase);
            Planes3 out = RunA(a, raw, Region(0, 0, 39, 14 * M - 1, phase), 40, 28);
            ASSERT_TRUE(a.HasWorkArea());
            // The red steps finish the previous cell; the last cell row and column keep some unwritten values.
            const int y0 = a.OutFirstRow(), y1 = y0 + a.OutRows() - 2, x0 = a.OutFirstColumn(),
                      x1 = x0 + a.OutColumns() - 2;
            EXPECT_TRUE(PlanesEqual(Plane(40, 28, 300), out.R, y0, x0, y1, x1, "R")) << M << " " << phase;
            EXPECT_TRUE(PlanesEqual(Plane(40, 28, 500), out.G, y0, x0, y1 + 2, x1 + 2, "G")) << M << " " << phase;
            // Blue of the first cell row and column also reads G outside the work area (left as the caller had it).
            EXPECT_TRUE(PlanesEqual(Plane(40, 28, 200), out.B, y0 + 2, x0 + 2, y1 + 2, x1 + 2, "B"))
                << M << " " << phase;
        }
}

TEST(HighFrameFlat, A002ClampsToTheGreyLimits) {
    HFFarbinterpolationA002 high(12);
    high.MaxGrauwert = 250;
    Plane raw = dlx::testing::Mosaic(ThreeFlat(30, 120, 300, 240, 200), 0);
    Planes3 out = RunA(high, raw, Region(0, 0, 29, 119, 0), 30, 20);
    // One cell past the start, because in the first cell the fill 7777 would enter the blue sums
    // as green.
    const int y = high.OutFirstRow() + 2, x = high.OutFirstColumn() + 2;
    EXPECT_EQ(out.R.at(y, x), 300);     // measured red is copied as it is
    EXPECT_EQ(out.R.at(y, x + 1), 250); // 240 + (600 - 480) / 2 = 300, clamped
    EXPECT_EQ(out.R.at(y + 1, x + 1), 250);

    HFFarbinterpolationA002 low(12);
    Plane dark = dlx::testing::Mosaic(ThreeFlat(30, 120, 0, 9000, 0), 0);
    out = RunA(low, dark, Region(0, 0, 29, 119, 0), 30, 20);
    // 9000 + (0 - 18000) / 2 = 0, raised to the lower limit 1.
    EXPECT_EQ(out.R.at(y, x + 1), 1);
    EXPECT_EQ(out.B.at(y, x), 1);
    EXPECT_EQ(out.B.at(y + 1, x), 1);
}

// Edges and refused input

struct EdgeCase {
    int r0, c0, r1, c1; // region, -1 meaning the last raw row or column
    int outRows, outCols;
};

TEST(HighFrameEdges, NothingOutsideTheMatricesIsTouched) {
    // Buffers of exactly the plane size: ASan reports any access outside them.
    const int rows = 26;
    // Some places leave no room for a cell: with the 2 x 2 output and phase 2 the start row moves
    // from 2 to 3, fy becomes 1 and no row pair fits. RunA still expects 1 then.
    const EdgeCase places[] = {
        {0, 0, -1, -1, 26, 40}, {2, 2, -1, -1, 26, 40}, {3, 3, -1, -1, 26, 40}, {0, 0, -1, -1, 6, 4},
        {2, 2, -1, -1, 6, 4},   {4, 1, 15, -1, 12, 40}, {0, 0, 9, 40, 26, 40},  {14, 0, -1, -1, 26, 40},
        {0, 0, -1, -1, 26, 7},  {6, 4, -1, -1, 9, 9},   {2, 3, -1, -1, 2, 2},   {-5, -7, 200, 900, 26, 40},
    };
    for (AVariant v : {AVariant::A001, AVariant::A002, AVariant::A003})
        for (int M : {2, 4, 8, 10, 12, 16})
            for (int phase = 0; phase < 4; ++phase)
                for (const EdgeCase& e : places) {
                    const int W = 8 * M + 1;
                    Plane raw = RandomRaw(rows, W, 16383, unsigned(M + phase));
                    auto obj = MakeA(v, M);
                    const int r1 = e.r1 < 0 ? rows - 1 : e.r1, c1 = e.c1 < 0 ? W - 1 : e.c1;
                    Planes3 out = RunA(*obj, raw, Region(e.r0, e.c0, r1, c1, phase), e.outRows, e.outCols);
                    ASSERT_EQ(out.R.values.size(), size_t(e.outRows) * size_t(e.outCols));
                }
}

TEST(HighFrameEdges, RefusedInputLeavesEveryPlaneUnchanged) {
    Plane raw = RandomRaw(30, 120, 16383, 3);
    const Plane rawBefore = raw;
    auto check = [&](HFFarbinterpolationA001& obj, CBereich_Offset region, CI2Matrix* rawM, Plane* r, Plane* g,
                     Plane* b, const char* what) {
        const Plane r0 = *r, g0 = *g, b0 = *b;
        CI2Matrix mr = AsMatrix(*r), mg = AsMatrix(*g), mb = AsMatrix(*b);
        EXPECT_EQ(obj.Interpolate(&region, rawM, &mr, &mg, &mb), 1) << what;
        EXPECT_FALSE(obj.HasWorkArea()) << what;
        EXPECT_TRUE(PlanesEqual(r0, *r, "R")) << what;
        EXPECT_TRUE(PlanesEqual(g0, *g, "G")) << what;
        EXPECT_TRUE(PlanesEqual(b0, *b, "B")) << what;
        EXPECT_TRUE(PlanesEqual(rawBefore, raw, "raw")) << what;
    };
    CI2Matrix mraw = AsMatrix(raw);
    CI2Matrix empty;
    const CBereich_Offset all = Region(0, 0, 29, 119, 0);
    for (AVariant v : {AVariant::A001, AVariant::A002, AVariant::A003}) {
        Plane r(30, 20, 9), g(30, 20, 9), b(30, 20, 9), small(30, 19, 9);
        for (int bad : {0, 1, 3, 7, -4}) {
            auto obj = MakeA(v, bad);
            check(*obj, all, &mraw, &r, &g, &b, "odd or small mode");
        }
        auto obj = MakeA(v, 12);
        check(*obj, all, &empty, &r, &g, &b, "empty raw");
        check(*obj, all, nullptr, &r, &g, &b, "missing raw");
        check(*obj, all, &mraw, &r, &small, &b, "G narrower than R");
        check(*obj, all, &mraw, &r, &g, &small, "B narrower than R");
        // A single row rounds down to none, and in the next case 11 columns hold no group of 12.
        check(*obj, Region(4, 24, 4, 60, 0), &mraw, &r, &g, &b, "one raw row");
        check(*obj, Region(4, 24, 20, 34, 0), &mraw, &r, &g, &b, "less than a group");
        check(*obj, Region(20, 50, 4, 24, 0), &mraw, &r, &g, &b, "reversed");
        // From column 110 even one group would reach 110 + 12 = 122, past the 120 raw columns.
        check(*obj, Region(4, 110, 20, 200, 0), &mraw, &r, &g, &b, "right of the frame");
        CBereich_Offset region = all;
        // Called directly because check dereferences its plane pointers and cannot be given a null
        // one.
        CI2Matrix mr = AsMatrix(r), mb = AsMatrix(b);
        EXPECT_EQ(obj->Interpolate(&region, &mraw, &mr, nullptr, &mb), 1);
        EXPECT_FALSE(obj->HasWorkArea());
    }
}

TEST(HighFrameMirror, FillsOutsideTheShrunkWorkAreaWithTheEdgeRepeated) {
    HFFarbinterpolationA001 a(4);
    Plane raw = RandomRaw(20, 40, 1000, 9);
    Plane R(20, 20, 7777), G(20, 20, 7777), B(20, 20, 7777);
    CI2Matrix mraw = AsMatrix(raw), r = AsMatrix(R), g = AsMatrix(G), b = AsMatrix(B);
    CBereich_Offset region = Region(0, 0, 19, 39, 0);
    a.Interpolate(&region, &mraw, &r, &g, &b);
    ASSERT_TRUE(a.HasWorkArea());
    EXPECT_EQ(a.GetMaxRand(), 8);
    const Plane before = G;
    // Interpolation fills rows and columns 2 to 17 here. Giving up one on each side leaves 3 to 16
    // as the area that is mirrored outwards.
    const int y0 = a.OutFirstRow() + 1, x0 = a.OutFirstColumn() + 1;
    const int y1 = a.OutFirstRow() + a.OutRows() - 2, x1 = a.OutFirstColumn() + a.OutColumns() - 2;
    EXPECT_EQ(a.RandSpiegelung(1, 1, 1, 1), 1);
    EXPECT_EQ(a.OutFirstRow(), y0);
    EXPECT_TRUE(PlanesEqual(before, G, y0, x0, y1 + 1, x1 + 1, "inside"));
    // The edge row itself is repeated: row 2 takes row 3, row 1 takes 4 and row 0 takes 5. Column
    // x0 + 3 lies inside the area, so mirroring of columns does not touch it.
    for (int d = 0; d < y0; ++d)
        EXPECT_EQ(G.at(y0 - 1 - d, x0 + 3), before.at(y0 + d, x0 + 3)) << d;
    for (int d = 0; y1 + 1 + d < 20; ++d)
        EXPECT_EQ(G.at(y1 + 1 + d, x0 + 3), before.at(y1 - d, x0 + 3)) << d;
    // Compares within G over all 20 rows, which includes the corners: they must hold the column
    // mirror of the mirrored rows.
    for (int y = 0; y < 20; ++y) {
        for (int d = 0; d < x0; ++d)
            EXPECT_EQ(G.at(y, x0 - 1 - d), G.at(y, x0 + d)) << y << " " << d;
        for (int d = 0; x1 + 1 + d < 20; ++d)
            EXPECT_EQ(G.at(y, x1 + 1 + d), G.at(y, x1 - d)) << y << " " << d;
    }
}

} // namespace
