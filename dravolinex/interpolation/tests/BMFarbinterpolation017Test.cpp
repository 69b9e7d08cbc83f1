/*
 * Runs seven single-pass variants of a Bayer mosaic interpolation and compares their red, green
 * and blue planes with plain references written out in this test. Run017 sets up and starts a
 * variant, PassArea works out where the 2x2 cells lie, and the two reference functions walk those
 * cells in raster order. That order matters because a cell finishes pixels above and to the left
 * of itself from greens stored by earlier cells. ValidArea picks the pixels where the comparison
 * holds, since rim cells read values no cell has written. Further tests check mirrored borders,
 * flat frames, refusals, clamping and the recovery of a smooth scene.
 */
#include "dravolinex/interpolation/BMFarbinterpolation017.h"

#include "WideForms.h"
#include "dravolinex/interpolation/BMFarbinterpolation017_ZBS01.h"
#include "dravolinex/interpolation/BMFarbinterpolation017_ZBS02.h"
#include "dravolinex/interpolation/BMFarbinterpolation017_ZBS03.h"
#include "dravolinex/interpolation/BMFarbinterpolation041.h"
#include "dravolinex/interpolation/BMFarbinterpolation042.h"
#include "dravolinex/interpolation/BMFarbinterpolation043.h"
#include "dravolinex/interpolation/BayerWorkArea.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>

namespace {

using dlx::testing::AsMatrix;
using dlx::testing::Plane;
using dlx::testing::Region;

// The order matters: KindName uses the value as an index into its table and several tests add it
// to a random seed, so a new entry needs its name at the same position there.
enum class Kind { V017, V041, V042, V043, Zbs01, Zbs02, Zbs03 };
const char* KindName(Kind k) {
    static const char* names[] = {"017", "041", "042", "043", "ZBS01", "ZBS02", "ZBS03"};
    return names[int(k)];
}
// Margin kept around the cells. The 017 family reads two pixels beyond its 2x2 cell in each
// direction. 041 and 042 look three pixels back from the cell's corner, and the next even width,
// 4, keeps the cells starting on a red pixel.
int BorderOf(Kind k) {
    return k == Kind::V041 || k == Kind::V042 ? 4 : 2;
}

// Output planes of one shape and one start value. A fill such as 4321 shows which pixels a run
// left alone, and giving the expected planes the same fill lets both sides start from equal
// contents.
struct Planes017 {
    Plane r, g, b;
    Planes017(int rows, int cols, uint16_t fill) : r(rows, cols, fill), g(rows, cols, fill), b(rows, cols, fill) {}
};

// Runs the variant; maxGrey is written into MaxGrauwert as the processing interface would.
int Run017(Kind k, Plane& raw, CBereich_Offset region, Planes017& out, int maxGrey = 16383,
           dlx::cpu::Target target = dlx::cpu::Chosen()) {
    // The matrices refer to the storage of the planes, so results appear in `out` with no copy
    // back. `region` is a by-value parameter, so the caller's region stays usable for the
    // reference whatever Interpolate does with the pointer.
    CI2Matrix rm = AsMatrix(raw), R = AsMatrix(out.r), G = AsMatrix(out.g), B = AsMatrix(out.b);
    const auto go = [&](auto v) {
        v->MaxGrauwert = maxGrey;
        v->SetTarget(target);
        return v->Interpolate(&region, &rm, &R, &G, &B);
    };
    switch (k) {
    case Kind::V017:
        return go(std::make_unique<BMFarbinterpolation017>());
    case Kind::V041:
        return go(std::make_unique<BMFarbinterpolation041>());
    case Kind::V042:
        return go(std::make_unique<BMFarbinterpolation042>());
    case Kind::V043:
        return go(std::make_unique<BMFarbinterpolation043>());
    case Kind::Zbs01:
        return go(std::make_unique<BMFarbinterpolation017_ZBS01>());
    case Kind::Zbs02:
        return go(std::make_unique<BMFarbinterpolation017_ZBS02>());
    case Kind::Zbs03:
        return go(std::make_unique<BMFarbinterpolation017_ZBS03>());
    }
    // Reached only for a value outside the enum; being nonzero, it fails the callers' checks for
    // 0.
    return -1;
}

// ---- Literal cell-by-cell references, in (row, column) indexing, walking cells in the stated order.

struct PassGeometry {
    // rows and cols drop to zero or below when the region is too small for its margins, and the
    // cell loops then do nothing. Six aligned rows with a border of 4 give 6 - 8 = -2.
    int y0, x0, rows, cols; // pass area in raw coordinates
    int oy, ox;             // its first pixel in the planes
};
// The work area written out here (not the library's alignment): the first red pixel inside the region, whole
// cells inside the region, then pulled inside the frame in steps of 2; shrunk by `border` on every side.
PassGeometry PassArea(const Plane& raw, CBereich_Offset reg, int border) {
    const int r0 = reg.firstRow, c0 = reg.firstColumn, RR = reg.lastRow - r0 + 1, CC = reg.lastColumn - c0 + 1;
    // The remainder takes the sign of x, so odd values move towards zero: 3 becomes 2 but -3
    // becomes -2. A positive odd corner can therefore land before the region, which the two checks
    // below repair.
    const auto even = [](int x) { return x - x % 2; };
    // Bit 0 of the phase shifts the first red column by one and bit 1 the first red row. With r0 =
    // 3, phase 0 gives row 2, which lies before the region and moves on to 4; phase 2 gives row 3,
    // which stays.
    int sc = even(c0) + (reg.phase & 1), sr = even(r0) + ((reg.phase >> 1) & 1);
    if (sc < c0)
        sc += 2;
    if (sr < r0)
        sr += 2;
    // Sizes are cut to whole cells and then shortened until they end inside the region. Rows 3 to
    // 30 at phase 0 have RR = 28 and sr = 4; 4 + 28 passes the end at 31, so nr becomes 26 and lr
    // 29.
    int nr = even(RR), nc = even(CC);
    while (sr + nr > r0 + RR)
        nr -= 2;
    while (sc + nc > c0 + CC)
        nc -= 2;
    int lr = sr + nr - 1, lc = sc + nc - 1;
    // Steps of 2 keep the corner on a red pixel and the end on a whole cell. Rows -3 to 40 at
    // phase 0 start with sr = -2 and lr = 39; in a 37-row frame they become 0 and 35.
    while (sr < 0)
        sr += 2;
    while (sc < 0)
        sc += 2;
    while (lr >= raw.rows)
        lr -= 2;
    while (lc >= raw.columns)
        lc -= 2;
    // Raw coordinates count from the frame and plane coordinates from the region's corner, hence
    // the subtraction of r0 and c0. For rows 3 to 30 at phase 0 and a border of 2, the pass starts
    // at raw row 6, which is plane row 3, and has 22 rows.
    return {sr + border,      sc + border,     lr - sr + 1 - 2 * border, lc - sc + 1 - 2 * border,
            sr - r0 + border, sc - c0 + border};
}

int ClampTo(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// 017 (deriv, own blue direction, [lo, hi]), 043 (means, unclamped in the differences), ZBS01/02/03.
void Reference017Line(Kind k, const Plane& raw, CBereich_Offset reg, Planes017& o, int lo, int hi) {
    const PassGeometry g = PassArea(raw, reg, 2);
    const auto A = [&](int y, int x) { return int(raw.at(y, x)); };
    for (int cy = 0; cy < g.rows; cy += 2)
        for (int cx = 0; cx < g.cols; cx += 2) {
            const int y = g.y0 + cy, x = g.x0 + cx, oy = g.oy + cy, ox = g.ox + cx;
            // These take offsets from the cell's red pixel in plane coordinates, while A takes
            // absolute raw coordinates. Negative offsets reach pixels that belong to cells above
            // and to the left.
            auto R = [&](int dy, int dx) -> uint16_t& { return o.r.at(oy + dy, ox + dx); };
            auto G = [&](int dy, int dx) -> uint16_t& { return o.g.at(oy + dy, ox + dx); };
            auto B = [&](int dy, int dx) -> uint16_t& { return o.b.at(oy + dy, ox + dx); };
            R(0, 0) = raw.at(y, x);
            G(0, 1) = raw.at(y, x + 1);
            G(1, 0) = raw.at(y + 1, x);
            B(1, 1) = raw.at(y + 1, x + 1);
            // Second differences of the red samples along the row and the column. A red of 1000
            // between 980 and 1000 in its row and 900 and 900 in its column gives dh = 20 and dv =
            // 200, so the row is the smoother direction.
            const int dh = 2 * A(y, x) - (A(y, x - 2) + A(y, x + 2));
            const int dv = 2 * A(y, x) - (A(y - 2, x) + A(y + 2, x));
            // The comparison is strict, so a tie goes to the vertical direction. Flat areas take
            // this path, and a kernel that breaks ties the other way would no longer match.
            const bool h = std::abs(dh) < std::abs(dv);
            const int eh = 2 * A(y + 1, x + 1) - (A(y + 1, x - 1) + A(y + 1, x + 3));
            const int ev = 2 * A(y + 1, x + 1) - (A(y - 1, x + 1) + A(y + 3, x + 1));
            const bool hb = std::abs(eh) < std::abs(ev);
            const int mRh = (A(y, x - 1) + A(y, x + 1)) / 2, mRv = (A(y - 1, x) + A(y + 1, x)) / 2;
            const int mBh = (A(y + 1, x) + A(y + 1, x + 2)) / 2, mBv = (A(y, x + 1) + A(y + 2, x + 1)) / 2;
            int gR = 0, gB = 0;
            switch (k) {
            case Kind::V017:
            case Kind::Zbs03:
                // The mean of the two greens in the chosen direction is corrected by a quarter of
                // the second difference: greens 500 and 520 with dh = 20 give 510 + 5 = 515. Blue
                // uses its own direction and differences here.
                gR = ClampTo(h ? mRh + (dh >> 2) : mRv + (dv >> 2), lo, hi);
                gB = ClampTo(hb ? mBh + (eh >> 2) : mBv + (ev >> 2), lo, hi);
                break;
            case Kind::V043:
                gR = h ? mRh : mRv;
                gB = hb ? mBh : mBv;
                break;
            case Kind::Zbs01:
                // The direction found at red also serves blue, so eh and ev have no effect here.
                gR = h ? mRh : mRv;
                gB = h ? mBh : mBv;
                break;
            case Kind::Zbs02:
                // Blue borrows both the direction and the correction term from red; using eh or ev
                // for gB would turn this into the 017 step.
                gR = ClampTo(h ? mRh + (dh >> 2) : mRv + (dv >> 2), lo, hi);
                gB = ClampTo(h ? mBh + (dh >> 2) : mBv + (dv >> 2), lo, hi);
                break;
            default:
                break;
            }
            // 043 clamps just the stored green, while gR and gB keep the plain mean for the
            // differences below. A mean of 20000 is stored as 16383 but still enters cR as 20000.
            // Later cells read the stored value back.
            G(0, 0) = uint16_t(k == Kind::V043 ? ClampTo(gR, lo, hi) : gR);
            G(1, 1) = uint16_t(k == Kind::V043 ? ClampTo(gB, lo, hi) : gB);
            const int cR = A(y, x) - gR, cL = A(y, x - 2) - G(0, -2), cU = A(y - 2, x) - G(-2, 0),
                      cUL = A(y - 2, x - 2) - G(-2, -2);
            // Colour differences are averaged and added to green. These three pixels lie left of
            // and above the cell because only now are the greens on both sides of them known. The
            // shift rounds downwards, so -5 >> 2 is -2 where -5 / 4 is -1; swapping the two breaks
            // exact equality.
            R(0, -1) = uint16_t(ClampTo(A(y, x - 1) + ((cR + cL) >> 1), lo, hi));
            R(-1, 0) = uint16_t(ClampTo(A(y - 1, x) + ((cR + cU) >> 1), lo, hi));
            R(-1, -1) = uint16_t(ClampTo(G(-1, -1) + ((cUL + cR + cL + cU) >> 2), lo, hi));
            const int cB = A(y + 1, x + 1) - gB, cBU = A(y - 1, x + 1) - G(-1, 1), cBL = A(y + 1, x - 1) - G(1, -1),
                      cBUL = A(y - 1, x - 1) - G(-1, -1);
            B(0, 1) = uint16_t(ClampTo(A(y, x + 1) + ((cB + cBU) >> 1), lo, hi));
            B(1, 0) = uint16_t(ClampTo(A(y + 1, x) + ((cB + cBL) >> 1), lo, hi));
            // The green under this pixel is taken from gR and not from the plane, so for 043 the
            // unclamped mean counts here as well.
            B(0, 0) = uint16_t(ClampTo(gR + ((cBUL + cB + cBU + cBL) >> 2), lo, hi));
        }
}

// Two passes folded into one walk: greens are settled around the current cell, and red and blue
// are finished for the cell one step up and to the left. `bilinear` selects the 042 form, which
// starts from averaged colours in place of raw samples.
void Reference041(bool bilinear, const Plane& raw, CBereich_Offset reg, Planes017& o, int lo, int hi) {
    const PassGeometry g = PassArea(raw, reg, 4);
    const auto A = [&](int y, int x) { return int(raw.at(y, x)); };
    for (int cy = 0; cy < g.rows; cy += 2)
        for (int cx = 0; cx < g.cols; cx += 2) {
            const int y = g.y0 + cy, x = g.x0 + cx, oy = g.oy + cy, ox = g.ox + cx;
            auto R = [&](int dy, int dx) -> uint16_t& { return o.r.at(oy + dy, ox + dx); };
            auto G = [&](int dy, int dx) -> uint16_t& { return o.g.at(oy + dy, ox + dx); };
            auto B = [&](int dy, int dx) -> uint16_t& { return o.b.at(oy + dy, ox + dx); };
            G(0, 0) = uint16_t((A(y, x - 1) + A(y, x + 1) + A(y - 1, x) + A(y + 1, x)) >> 2);
            G(1, 1) = uint16_t((A(y + 1, x) + A(y + 1, x + 2) + A(y, x + 1) + A(y + 2, x + 1)) >> 2);
            // B(0, 0) is read below as e4, and R(1, 1) serves later cells, so both must exist
            // before the colour step. No later step overwrites them, so these averages remain in
            // the result at red and blue pixels.
            if (bilinear) {
                B(0, 0) = uint16_t((A(y - 1, x - 1) + A(y - 1, x + 1) + A(y + 1, x - 1) + A(y + 1, x + 1)) >> 2);
                R(1, 1) = uint16_t((A(y, x) + A(y, x + 2) + A(y + 2, x) + A(y + 2, x + 2)) >> 2);
            }
            // Green is re-estimated even where the mosaic holds a green sample. A sample of 500
            // between 480 and 500 in its row gives dh = 20; if the row is smoother and the
            // neighbouring estimates are 490 and 510, the result is 500 + 5 = 505, not 500.
            int dh = 2 * A(y, x - 1) - (A(y, x - 3) + A(y, x + 1));
            int dv = 2 * A(y, x - 1) - (A(y - 2, x - 1) + A(y + 2, x - 1));
            G(0, -1) = uint16_t(ClampTo(std::abs(dh) < std::abs(dv) ? ((G(0, -2) + G(0, 0)) >> 1) + dh / 4
                                                                    : ((G(-1, -1) + G(1, -1)) >> 1) + dv / 4,
                                        lo, hi));
            // This needs G(-1, 1) and G(-2, 0) from the cell above and G(-1, -1) from the one
            // diagonal to it, so whole rows of cells must be finished in order.
            dh = 2 * A(y - 1, x) - (A(y - 1, x - 2) + A(y - 1, x + 2));
            dv = 2 * A(y - 1, x) - (A(y - 3, x) + A(y + 1, x));
            G(-1, 0) = uint16_t(ClampTo(std::abs(dh) < std::abs(dv) ? ((G(-1, -1) + G(-1, 1)) >> 1) + dh / 4
                                                                    : ((G(-2, 0) + G(0, 0)) >> 1) + dv / 4,
                                        lo, hi));
            if (!bilinear) {
                // The colours lag by one cell because c4 needs G(0, 0) of the current cell, and
                // the greens at (-2, -1) and (-1, -2) come from the cell above and the cell to the
                // left. Differences are divided here, not shifted, so negative sums round towards
                // zero.
                R(-2, -2) = raw.at(y - 2, x - 2);
                const int c1 = A(y - 2, x - 2) - G(-2, -2), c2 = A(y - 2, x) - G(-2, 0), c3 = A(y, x - 2) - G(0, -2),
                          c4 = A(y, x) - G(0, 0);
                R(-2, -1) = uint16_t(ClampTo(G(-2, -1) + (c1 + c2) / 2, lo, hi));
                R(-1, -2) = uint16_t(ClampTo(G(-1, -2) + (c1 + c3) / 2, lo, hi));
                R(-1, -1) = uint16_t(ClampTo(G(-1, -1) + (c1 + c2 + c3 + c4) / 4, lo, hi));
                B(-1, -1) = raw.at(y - 1, x - 1);
                const int d1 = A(y - 1, x - 1) - G(-1, -1), d2 = A(y - 3, x - 1) - G(-3, -1),
                          d3 = A(y - 1, x - 3) - G(-1, -3), d4 = A(y - 3, x - 3) - G(-3, -3);
                B(-2, -1) = uint16_t(ClampTo(G(-2, -1) + (d1 + d2) / 2, lo, hi));
                B(-1, -2) = uint16_t(ClampTo(G(-1, -2) + (d1 + d3) / 2, lo, hi));
                B(-2, -2) = uint16_t(ClampTo(G(-2, -2) + (d1 + d2 + d3 + d4) / 4, lo, hi));
            } else {
                // Blue is rebuilt from averages held at the red pixels. The blue pixel itself,
                // (-1, -1), also gets a computed value, so its raw sample is not carried over.
                const int e1 = B(-2, -2) - G(-2, -2), e2 = B(-2, 0) - G(-2, 0), e3 = B(0, -2) - G(0, -2),
                          e4 = B(0, 0) - G(0, 0);
                B(-2, -1) = uint16_t(ClampTo(G(-2, -1) + (e1 + e2) / 2, lo, hi));
                B(-1, -2) = uint16_t(ClampTo(G(-1, -2) + (e1 + e3) / 2, lo, hi));
                B(-1, -1) = uint16_t(ClampTo(G(-1, -1) + (e1 + e2 + e3 + e4) / 4, lo, hi));
                // The same for red, from averages held at the blue pixels. The offsets reach back
                // to -3, so the cells above and to the left must have stored their R(1, 1).
                const int f1 = R(-1, -1) - G(-1, -1), f2 = R(-3, -1) - G(-3, -1), f3 = R(-1, -3) - G(-1, -3),
                          f4 = R(-3, -3) - G(-3, -3);
                R(-2, -1) = uint16_t(ClampTo(G(-2, -1) + (f1 + f2) / 2, lo, hi));
                R(-1, -2) = uint16_t(ClampTo(G(-1, -2) + (f1 + f3) / 2, lo, hi));
                R(-2, -2) = uint16_t(ClampTo(G(-2, -2) + (f1 + f2 + f3 + f4) / 4, lo, hi));
            }
        }
}

Plane RandomMosaic(int rows, int cols, unsigned seed, int maxValue = 16383) {
    // A fixed seed repeats the same frame on each run with the same standard library, so a
    // mismatch can be reproduced.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, maxValue);
    Plane p(rows, cols);
    for (auto& v : p.values)
        v = uint16_t(d(rng));
    return p;
}

// Valid area of a run: the pass area less one pixel (the cells 041/042 finish last excluded when `settled`).
struct Valid {
    int y0, x0, y1, x1; // half-open, plane coordinates
};
Valid ValidArea(const Plane& raw, CBereich_Offset reg, Kind k, bool settledOnly = false) {
    const PassGeometry g = PassArea(raw, reg, BorderOf(k));
    // The references finish the colours of a 041 or 042 cell from the next cell down and right, so
    // the last row and column of cells stay without them. One more pixel comes off the end for
    // comparisons with a reference.
    const int extra = settledOnly && BorderOf(k) == 4 ? 1 : 0;
    // The rim pixel goes because its neighbours lie outside the pass. A pass at plane row 3 with
    // 22 rows leaves rows 4 to 23, or 4 to 22 when the extra pixel is dropped.
    return {g.oy + 1, g.ox + 1, g.oy + g.rows - 1 - extra, g.ox + g.cols - 1 - extra};
}

struct KindCase {
    Kind kind;
    int phase;
    int r0, c0, r1, c1;
};

class SinglePassReference : public ::testing::TestWithParam<KindCase> {};

TEST_P(SinglePassReference, MatchesTheCellByCellStep) {
    const KindCase c = GetParam();
    Plane raw = RandomMosaic(37, 45, 11 + c.phase * 7 + int(c.kind));
    const CBereich_Offset reg = Region(c.r0, c.c0, c.r1, c.c1, c.phase);
    const int rows = c.r1 - c.r0 + 1, cols = c.c1 - c.c0 + 1;
    // Both sets start from the same fill, so rim cells that read unwritten greens see equal values
    // in the reference as long as the variant has not touched them.
    Planes017 got(rows, cols, 4321), want(rows, cols, 4321);
    ASSERT_EQ(0, Run017(c.kind, raw, reg, got));
    if (c.kind == Kind::V041 || c.kind == Kind::V042)
        Reference041(c.kind == Kind::V042, raw, reg, want, 1, 16383);
    else
        Reference017Line(c.kind, raw, reg, want, 1, 16383);
    const Valid v = ValidArea(raw, reg, c.kind, true);
    ASSERT_LT(v.y0, v.y1);
    EXPECT_TRUE(dlx::testing::PlanesEqual(want.r, got.r, v.y0, v.x0, v.y1, v.x1, "R"));
    EXPECT_TRUE(dlx::testing::PlanesEqual(want.g, got.g, v.y0, v.x0, v.y1, v.x1, "G"));
    EXPECT_TRUE(dlx::testing::PlanesEqual(want.b, got.b, v.y0, v.x0, v.y1, v.x1, "B"));
}

std::vector<KindCase> ReferenceCases() {
    std::vector<KindCase> cases;
    for (Kind k : {Kind::V017, Kind::V041, Kind::V042, Kind::V043, Kind::Zbs01, Kind::Zbs02, Kind::Zbs03})
        for (int phase = 0; phase < 4; ++phase) {
            // Exactly three regions per phase: the test names below derive the case number from
            // index % 3, so a fourth region would repeat a name.
            cases.push_back({k, phase, 0, 0, 36, 44});   // whole odd-sized frame
            cases.push_back({k, phase, 3, 2, 30, 41});   // odd and even corners inside
            cases.push_back({k, phase, -3, -2, 40, 50}); // negative corners, past the frame's end
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllVariants, SinglePassReference, ::testing::ValuesIn(ReferenceCases()),
                         [](const ::testing::TestParamInfo<KindCase>& i) {
                             // Index 13 is the second region of 041 at phase 0 and becomes
                             // 041_phase0_case1. Names must be unique and made of letters, digits
                             // and underscores.
                             return std::string(KindName(i.param.kind)) + "_phase" + std::to_string(i.param.phase) +
                                    "_case" + std::to_string(i.index % 3);
                         });

// The row kernels of every target the machine runs, on frames wide enough for whole vectors (odd and even
// sizes, all four phases, 14- and 16-bit data).
TEST(SinglePassTargets, EveryTargetMatchesTheCellByCellStep) {
    for (const dlx::cpu::Target target : RunnableTargets())
        for (const Kind k : {Kind::V017, Kind::V043, Kind::Zbs01, Kind::Zbs02, Kind::Zbs03})
            for (const auto& [rows, cols] : {std::pair{21, 301}, std::pair{18, 264}})
                for (const int maxValue : {16383, 65535})
                    for (int phase = 0; phase < 4; ++phase) {
                        Plane raw = dlx::testing::RandomRaw(rows, cols, maxValue, unsigned(rows + phase * 7 + int(k)));
                        const CBereich_Offset reg = Region(0, 0, rows - 1, cols - 1, phase);
                        Planes017 got(rows, cols, 4321), want(rows, cols, 4321);
                        ASSERT_EQ(0, Run017(k, raw, reg, got, maxValue, target));
                        // (043 and the ZBS forms clamp at 16383 whatever MaxGrauwert holds)
                        Reference017Line(k, raw, reg, want, 1, k == Kind::V017 ? maxValue : 16383);
                        const Valid v = ValidArea(raw, reg, k, true);
                        const std::string where = std::string(dlx::cpu::NameOf(target)) + " " + KindName(k) + " phase " +
                                                  std::to_string(phase) + " max " + std::to_string(maxValue);
                        ASSERT_TRUE(dlx::testing::PlanesEqual(want.r, got.r, v.y0, v.x0, v.y1, v.x1, "R")) << where;
                        ASSERT_TRUE(dlx::testing::PlanesEqual(want.g, got.g, v.y0, v.x0, v.y1, v.x1, "G")) << where;
                        ASSERT_TRUE(dlx::testing::PlanesEqual(want.b, got.b, v.y0, v.x0, v.y1, v.x1, "B")) << where;
                    }
    // Placed last, so the comparisons for the runnable targets are done before this macro takes
    // effect.
    DLX_SKIP_IF_NO_WIDE_FORMS();
}

// ---- Whole-plane properties

class SinglePassVariant : public ::testing::TestWithParam<Kind> {};

// Everything outside the valid area is its mirror with the edge repeated.
TEST_P(SinglePassVariant, PlanesAreFullyWrittenWithTheMirroredBorder) {
    const Kind k = GetParam();
    Plane raw = RandomMosaic(40, 46, 5);
    for (int phase = 0; phase < 4; ++phase) {
        // The region starts one column left of the frame, so plane column 0 has no raw pixel
        // behind it and must be filled from the border.
        const CBereich_Offset reg = Region(1, -1, 38, 44, phase);
        Planes017 out(38, 46, 0);
        ASSERT_EQ(0, Run017(k, raw, reg, out));
        const Valid v = ValidArea(raw, reg, k);
        // Reflects a position about the edge of the half-open range [a, b), with the edge pixel
        // itself repeated. For 017 at phase 0 the valid rows are 4 to 33, so row 3 copies 4, row 0
        // copies 7, row 34 copies 33 and row 37 copies 30.
        const auto src = [](int p, int a, int b) { return p < a ? 2 * a - 1 - p : (p >= b ? 2 * b - 1 - p : p); };
        for (Plane* p : {&out.r, &out.g, &out.b})
            for (int y = 0; y < p->rows; ++y)
                for (int x = 0; x < p->columns; ++x)
                    ASSERT_EQ(p->at(src(y, v.y0, v.y1), src(x, v.x0, v.x1)), p->at(y, x))
                        << KindName(k) << " phase " << phase << " at " << y << "," << x;
    }
}

TEST_P(SinglePassVariant, FlatInFlatOut) {
    const Kind k = GetParam();
    // 1 and 16383 are the ends of the clamp range, so they must pass unchanged; 0 would be raised
    // to 1 wherever a value is computed. The whole planes are compared, border included.
    for (int value : {1, 777, 16383}) {
        Plane raw(30, 34, uint16_t(value));
        const CBereich_Offset reg = Region(0, 0, 29, 33, 0);
        Planes017 out(30, 34, 0);
        ASSERT_EQ(0, Run017(k, raw, reg, out));
        const Plane flat(30, 34, uint16_t(value));
        EXPECT_TRUE(dlx::testing::PlanesEqual(flat, out.r, KindName(k)));
        EXPECT_TRUE(dlx::testing::PlanesEqual(flat, out.g, KindName(k)));
        EXPECT_TRUE(dlx::testing::PlanesEqual(flat, out.b, KindName(k)));
    }
}

TEST_P(SinglePassVariant, RegionTooSmallWritesNothing) {
    const Kind k = GetParam();
    // With a border of 2, need is 6: six rows leave a pass of two, and taking one pixel off each
    // side leaves nothing valid. Eight rows leave a pass of four with two valid rows, the smallest
    // size that writes.
    const int b = BorderOf(k), need = 2 * b + 2; // the aligned area must exceed this in both directions
    Plane raw = RandomMosaic(20, 20, 3);
    for (const auto& [h, w, writes] :
         std::vector<std::tuple<int, int, bool>>{{need, 16, false}, {16, need, false}, {need + 2, need + 2, true}}) {
        const CBereich_Offset reg = Region(0, 0, h - 1, w - 1, 0);
        Planes017 out(h, w, 4321);
        // A region that is too small is no error: the call returns 0 and leaves the planes as they
        // were, unlike the refusal with code 8 for undersized planes.
        ASSERT_EQ(0, Run017(k, raw, reg, out));
        const Plane untouched(h, w, 4321);
        EXPECT_EQ(!writes, bool(dlx::testing::PlanesEqual(untouched, out.g))) << KindName(k) << " " << h << "x" << w;
    }
}

TEST_P(SinglePassVariant, RefusesPlanesSmallerThanTheRegion) {
    Plane raw = RandomMosaic(20, 20, 3);
    Planes017 out(19, 20, 4321);
    EXPECT_EQ(8, Run017(GetParam(), raw, Region(0, 0, 19, 19, 0), out));
    const Plane untouched(19, 20, 4321);
    EXPECT_TRUE(dlx::testing::PlanesEqual(untouched, out.r));
}

TEST_P(SinglePassVariant, SixteenBitInputStaysDefined) {
    // Values far above 14 bits exercise the widest sums (the sanitizer build checks for overflow).
    const Kind k = GetParam();
    Plane raw = RandomMosaic(24, 24, 9, 65535);
    const CBereich_Offset reg = Region(0, 0, 23, 23, 0);
    Planes017 out(24, 24, 0), want(24, 24, 0);
    // Second differences reach 2 * 65535 = 131070 in size, which no longer fits 16 bits, so
    // kernels with narrow lanes have to widen here.
    EXPECT_EQ(0, Run017(k, raw, reg, out, 65535));
    // and computes what the cell-by-cell reference computes there (043 and the ZBS forms clamp at 16383
    // whatever MaxGrauwert holds)
    const int hi = k == Kind::V017 || k == Kind::V041 || k == Kind::V042 ? 65535 : 16383;
    if (k == Kind::V041 || k == Kind::V042)
        Reference041(k == Kind::V042, raw, reg, want, 1, hi);
    else
        Reference017Line(k, raw, reg, want, 1, hi);
    const Valid v = ValidArea(raw, reg, k, true);
    ASSERT_LT(v.y0, v.y1);
    EXPECT_TRUE(dlx::testing::PlanesEqual(want.r, out.r, v.y0, v.x0, v.y1, v.x1, "R"));
    EXPECT_TRUE(dlx::testing::PlanesEqual(want.g, out.g, v.y0, v.x0, v.y1, v.x1, "G"));
    EXPECT_TRUE(dlx::testing::PlanesEqual(want.b, out.b, v.y0, v.x0, v.y1, v.x1, "B"));
}

TEST_P(SinglePassVariant, MaxGrauwertAtSixSidesMargin) {
    // GetMaxRand must give 6 on a freshly built object, before any run. The lambda has one deduced
    // return type, so each GetMaxRand has to return int like the final 0, which fails the check
    // for a kind not listed.
    EXPECT_EQ(6, [&] {
        switch (GetParam()) {
        case Kind::V017:
            return BMFarbinterpolation017().GetMaxRand();
        case Kind::V041:
            return BMFarbinterpolation041().GetMaxRand();
        case Kind::V042:
            return BMFarbinterpolation042().GetMaxRand();
        case Kind::V043:
            return BMFarbinterpolation043().GetMaxRand();
        case Kind::Zbs01:
            return BMFarbinterpolation017_ZBS01().GetMaxRand();
        case Kind::Zbs02:
            return BMFarbinterpolation017_ZBS02().GetMaxRand();
        case Kind::Zbs03:
            return BMFarbinterpolation017_ZBS03().GetMaxRand();
        }
        return 0;
    }());
}

INSTANTIATE_TEST_SUITE_P(AllVariants, SinglePassVariant,
                         ::testing::Values(Kind::V017, Kind::V041, Kind::V042, Kind::V043, Kind::Zbs01, Kind::Zbs02,
                                           Kind::Zbs03),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(KindName(i.param)); });

// ---- 017 directions and clamps

// A vertical edge (columns differ, rows constant) makes every green at red and blue come from above and below,
// which reproduces the column's value exactly; a horizontal edge likewise from left and right.
TEST(SinglePass017, PicksTheDirectionAlongTheEdge) {
    for (bool vertical : {true, false}) {
        Plane raw(32, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                raw.at(y, x) = uint16_t(((vertical ? x : y) < 15 ? 1000 : 9000) + 10 * ((vertical ? x : y) % 3));
        Planes017 out(32, 32, 0);
        ASSERT_EQ(0, Run017(Kind::V017, raw, Region(0, 0, 31, 31, 0), out));
        const Valid v = ValidArea(raw, Region(0, 0, 31, 31, 0), Kind::V017);
        EXPECT_TRUE(
            dlx::testing::PlanesEqual(raw, out.g, v.y0, v.x0, v.y1, v.x1, vertical ? "vertical" : "horizontal"));
    }
}

TEST(SinglePassClamp, OnlyTheOwnedVariantsFollowMaxGrauwert) {
    // Copied raw values stay; computed ones clamp to MaxGrauwert in 017 and to 16383 in 043 and the ZBS forms.
    Plane raw(24, 24, 5000);
    for (Kind k : {Kind::V017, Kind::V043, Kind::Zbs01, Kind::Zbs02, Kind::Zbs03}) {
        Planes017 out(24, 24, 0);
        ASSERT_EQ(0, Run017(k, raw, Region(0, 0, 23, 23, 0), out, 1000));
        const Valid v = ValidArea(raw, Region(0, 0, 23, 23, 0), k);
        // v.y0 is 3 here, so y is 4. Adding y & 1 rounds up to an even position, which at phase 0
        // with the corner at 0 is a red pixel, where green is computed and red is copied.
        const int y = v.y0 + 1, x = v.x0 + 1; // a red site: green computed there
        const int want = k == Kind::V017 ? 1000 : 5000;
        EXPECT_EQ(want, out.g.at(y + (y & 1), x + (x & 1))) << KindName(k);
        EXPECT_EQ(5000, out.r.at(y + (y & 1), x + (x & 1))) << KindName(k);
    }
    // 043 clamps at 16383 whatever MaxGrauwert holds: a peak above it is cut there.
    Plane peak(24, 24, 16383);
    for (int y = 0; y < 24; y += 2)
        for (int x = 1; x < 24; x += 2)
            peak.at(y, x) = 100; // greens of the red rows low: red minus green large
    // Blue samples are all equal, so their directions tie and green comes from above and below as
    // 100. Blue minus green is then 16283, and at a green pixel of a blue row the sum 16383 +
    // 16283 is cut to 16383 in both runs.
    Planes017 lo(24, 24, 0), hi(24, 24, 0);
    ASSERT_EQ(0, Run017(Kind::V043, peak, Region(0, 0, 23, 23, 0), lo, 1000));
    ASSERT_EQ(0, Run017(Kind::V043, peak, Region(0, 0, 23, 23, 0), hi, 16383));
    EXPECT_TRUE(dlx::testing::PlanesEqual(hi.r, lo.r));
    EXPECT_TRUE(dlx::testing::PlanesEqual(hi.b, lo.b));
}

// The per-call ZBS03 and 017 run the same cell step when 017 clamps to [1, 16383].
TEST(SinglePassZbs03, EqualsThe017Everywhere) {
    for (int phase = 0; phase < 4; ++phase)
        for (Plane raw : {RandomMosaic(41, 39, 100 + phase),
                          dlx::testing::Mosaic(dlx::testing::MakeScene(dlx::testing::Scene::Edges, 41, 39), phase)}) {
            const CBereich_Offset reg = Region(-1, 1, 40, 38, phase);
            Planes017 a(42, 38, 7), b(42, 38, 7);
            // The default maxGrey of 16383 gives 017 the same clamp range as ZBS03. Whole planes
            // are compared, so the border handling must agree too, including the row above the
            // frame that this region asks for.
            ASSERT_EQ(0, Run017(Kind::V017, raw, reg, a));
            ASSERT_EQ(0, Run017(Kind::Zbs03, raw, reg, b));
            EXPECT_TRUE(dlx::testing::PlanesEqual(a.r, b.r, "R"));
            EXPECT_TRUE(dlx::testing::PlanesEqual(a.g, b.g, "G"));
            EXPECT_TRUE(dlx::testing::PlanesEqual(a.b, b.b, "B"));
        }
}

// Demosaicing a smooth scene is close to the truth (a gross fault in any colour shows up here).
TEST(SinglePassQuality, SmoothSceneIsRecovered) {
    const auto truth = dlx::testing::MakeScene(dlx::testing::Scene::Gradient, 64, 64);
    Plane raw = dlx::testing::Mosaic(truth, 0);
    for (Kind k : {Kind::V017, Kind::V041, Kind::V042, Kind::V043, Kind::Zbs01, Kind::Zbs02, Kind::Zbs03}) {
        Planes017 out(64, 64, 0);
        ASSERT_EQ(0, Run017(k, raw, Region(0, 0, 63, 63, 0), out));
        // The window from 8 to 56 stays clear of the mirrored border of each variant; the widest,
        // in 041 and 042, leaves rows 5 to 58 valid. Against a peak of 16383, 40 dB corresponds to
        // an RMS error of about 164.
        EXPECT_GT(dlx::testing::ColourPsnr(truth, out.r, out.g, out.b, 8, 8, 56, 56, 16383), 40.0) << KindName(k);
    }
}

} // namespace
