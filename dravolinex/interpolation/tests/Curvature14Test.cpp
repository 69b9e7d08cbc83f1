// The older curvature interpolation 14 on its older base: margins, the frame-coordinate flag and the area
// mapping, against a plain reference of the five passes written out here from the formulas.

#include "dravolinex/interpolation/BMFarbinterpolation14.h"
#include "dravolinex/interpolation/BorderMirror.h"
#include "dravolinex/testing/BayerTestKit.h"
#include "ReferencePlane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <random>
#include <string>

namespace {

using namespace dlx::testing;
using namespace dlx::testing::reference;

// The area steps as loops, one step of 2 at a time.
struct Mapping {
    // sr, sc, rows and cols give the area in raw coordinates. tr0 and tc0 are where its first cell
    // lands in the output planes, and rows1 and cols1 its size after the cut to those planes.
    int sr, sc, rows, cols, tr0, tc0, rows1, cols1;
};
// Moves the start to a red site at least 2 pixels inside the frame, then cuts the size in whole
// Bayer cells until 2 pixels also remain past the end, in the raw frame and in the output planes.
// Run depends on those margins for its ring.
Mapping ReferenceMapping(const CBereich_Offset& g, int rawRows, int rawCols, int outRows, int outCols) {
    // Rounds towards zero, so 5 gives 4 and -3 gives -2. Negative region corners therefore stay
    // even before the phase bit is added.
    const auto even = [](int x) { return x - x % 2; };
    int sc = even(g.firstColumn) + (g.phase & 1), sr = even(g.firstRow) + ((g.phase >> 1) & 1);
    // Steps of 2 keep the parity that the phase bit has set, so the start stays on a red site.
    while (sr < 2)
        sr += 2;
    while (sc < 2)
        sc += 2;
    // The last row and column are inclusive, and the size counts from the moved start. Rows 0 to
    // 26 of a 27-row frame in phase 0 start at 2, give 25, round to 24, and shrink to 22 because 2
    // + 24 exceeds 25.
    int rows = even(g.lastRow - sr + 1), cols = even(g.lastColumn - sc + 1);
    while (sr + rows > rawRows - 2)
        rows -= 2;
    while (sc + cols > rawCols - 2)
        cols -= 2;
    int tr0 = 2, tc0 = 2;
    if (g.flag) {
        tr0 = sr;
        tc0 = sc;
        while (tr0 < 2)
            tr0 += 2;
        while (tc0 < 2)
            tc0 += 2;
    }
    // The output cut starts from the size left by the raw cut. Rows 3 to 22 in phase 0 without the
    // flag give 20 rows from row 2, but the output plane has 20 rows in all, so 2 + 20 > 18
    // reduces them to 16.
    int rows1 = rows, cols1 = cols;
    while (tr0 + rows1 > outRows - 2)
        rows1 -= 2;
    while (tc0 + cols1 > outCols - 2)
        cols1 -= 2;
    return {sr, sc, std::min(rows, rows1), std::min(cols, cols1), tr0, tc0, rows1, cols1};
}

// The five passes on the area, the ring of two pixels around it in R, G and B holding the raw values while they
// run and its earlier values afterwards.
struct Ref14 {
    const Plane& raw;
    Mapping m;
    RefPlane R, G, B, X, Y;
    int dy, dx; // output = raw - (dy, dx)
    Ref14(const Plane& rw, const Mapping& mp, const Plane& r, const Plane& g, const Plane& b)
        : raw(rw), m(mp), R(r), G(g), B(b), X(r.rows, r.columns), Y(r.rows, r.columns), dy(mp.sr - mp.tr0),
          dx(mp.sc - mp.tc0) {}
    i64 Raw(int y, int x) const { return raw.at(y, x); }
    // The passes count in raw coordinates throughout; at and put shift to the output position,
    // while Raw reads unshifted.
    i64 at(const RefPlane& p, int y, int x) const { return p.at(y - dy, x - dx); }
    void put(RefPlane& p, int y, int x, i64 v) { p.set(y - dy, x - dx, v, 1); }
    // Calls fn with the red corner of each 2 x 2 cell, row by row. inset drops pixels on all four
    // sides, and skip drops that many further cells at the right end of each row.
    void Cells(int inset, int skip, const std::function<void(int, int)>& fn) const {
        for (int y = m.sr + inset; y < m.sr + m.rows - inset; y += 2)
            for (int x = m.sc + inset; x < m.sc + m.cols - inset - 2 * skip; x += 2)
                fn(y, x);
    }
    // Estimates the value at (y, x) along one direction as the centre times a ratio built from two
    // neighbours on each side. In a flat field both ratios are 12v²/12v² = 1, so the centre value
    // comes back.
    i64 Krm(int y, int x, int ddy, int ddx) const {
        const i64 c = Raw(y, x), a = Raw(y + ddy, x + ddx), b = Raw(y - ddy, x - ddx), A = Raw(y + 2 * ddy, x + 2 * ddx),
                  Bv = Raw(y - 2 * ddy, x - 2 * ddx);
        double num, den;
        // The comparison is strict, so a tie takes the second ratio. For 90 100 100 120 80 both
        // sides are 20, and the result is 100 * 146000 / 125200, truncated to 116.
        if (std::max(Abs(c - Bv), Abs(c - A)) < Abs(a - b)) {
            num = double(4 * c * (a + b)) + double(2 * b * Bv) + double(2 * a * A);
            den = double(6 * c * c) + double(Bv * Bv) + double(A * A) + double(2 * c * (A + Bv));
        } else {
            const i64 s = a + b;
            num = double(s * s) + double(4 * (b * b + a * a));
            den = double(2 * (c * s + b * (c + Bv) + a * (A + c)));
        }
        // The denominator is 0 for c = 0 when the terms left without c vanish, or for c > 0 when
        // both direct neighbours are 0. The estimate is 0 in both cases.
        const double ratio = den == 0 ? (c == 0 ? 1.0 : double((a + b) / (2 * c))) : num / den;
        return std::clamp<i64>(i64(double(c) * ratio), 0, 65535);
    }
    // Absolute second difference of p at (y, x) along the direction: 0 on a linear ramp, large at
    // a peak or an edge.
    i64 K1(const RefPlane& p, int y, int x, int ddy, int ddx) const {
        return Abs(at(p, y - ddy, x - ddx) + at(p, y + ddy, x + ddx) - 2 * at(p, y, x));
    }
    // Averages K1 over the four direct neighbours of the site. This reads up to two pixels away,
    // so sites at the edge of the area need the ring filled first.
    i64 K2(const RefPlane& p, int y, int x, int ddy, int ddx) const {
        return (K1(p, y, x - 1, ddy, ddx) + K1(p, y, x + 1, ddy, ddx) + K1(p, y - 1, x, ddy, ddx) +
                K1(p, y + 1, x, ddy, ddx)) /
               4;
    }
    // Colour at (y, x) as green plus the mean colour-minus-green difference of two opposite
    // neighbours. It reads raw and G but not R or B, so G must be final before it is called.
    i64 FK3(int y, int x, int ddy, int ddx) const {
        const i64 P = Raw(y + ddy, x + ddx) - at(G, y + ddy, x + ddx), M = Raw(y - ddy, x - ddx) - at(G, y - ddy, x - ddx);
        const bool sP = Raw(y + ddy, x + ddx) >= 16383 || at(G, y + ddy, x + ddx) >= 16383;
        const bool sM = Raw(y - ddy, x - ddx) >= 16383 || at(G, y - ddy, x - ddx) >= 16383;
        // If exactly one side is saturated, the other side's difference counts alone; if both or
        // neither are, the two are averaged. With green 1000, a difference of 100 on the minus
        // side and a saturated plus side, the result is 1100.
        const i64 diff = !sM ? (sP ? M : (M + P) / 2) : (!sP ? P : (M + P) / 2);
        return std::clamp<i64>(at(G, y, x) + diff, 0, 16383);
    }
    // The order of the passes matters: R and B hold the horizontal and vertical green estimates
    // until the last pass overwrites them with colours.
    void Run() {
        std::vector<std::array<i64, 3>> saved;
        std::vector<std::pair<int, int>> ring;
        for (int y = m.sr - 2; y < m.sr + m.rows + 2; ++y)
            for (int x = m.sc - 2; x < m.sc + m.cols + 2; ++x)
                if (y < m.sr || y >= m.sr + m.rows || x < m.sc || x >= m.sc + m.cols) {
                    ring.push_back({y, x});
                    saved.push_back({at(R, y, x), at(G, y, x), at(B, y, x)});
                    // With raw values in G as well, raw minus green is 0 in the ring, so an
                    // unsaturated ring neighbour contributes a difference of 0 in the colour pass.
                    put(R, y, x, Raw(y, x));
                    put(G, y, x, Raw(y, x));
                    put(B, y, x, Raw(y, x));
                }
        // Green sites copy their raw value into all three planes. Red and blue sites get the
        // horizontal estimate in R and the vertical one in B.
        Cells(0, 0, [&](int y, int x) {
            for (RefPlane* p : {&G, &R, &B}) {
                put(*p, y, x + 1, Raw(y, x + 1));
                put(*p, y + 1, x, Raw(y + 1, x));
            }
            for (const auto& [sy, sx] : {std::pair{y + 1, x + 1}, std::pair{y, x}}) {
                put(R, sy, sx, Krm(sy, sx, 0, 1));
                put(B, sy, sx, Krm(sy, sx, 1, 0));
            }
        });
        // Y takes the curvature of the horizontal estimates and X that of the vertical ones. This
        // needs the first pass finished over the whole area, since K2 also reads cells to the
        // right and below.
        Cells(0, 0, [&](int y, int x) {
            for (const auto& [sy, sx] : {std::pair{y, x}, std::pair{y + 1, x + 1}}) {
                put(Y, sy, sx, K2(R, sy, sx, 0, 1));
                put(X, sy, sx, K2(B, sy, sx, 1, 0));
            }
        });
        Cells(0, 0, [&](int y, int x) {
            for (const auto& [sy, sx] : {std::pair{y, x}, std::pair{y + 1, x + 1}}) {
                const i64 h = at(Y, sy, sx), v = at(X, sy, sx), Hh = at(R, sy, sx), Vv = at(B, sy, sx);
                // The weights are crossed, so the direction with less curvature counts more. With
                // h = 30, v = 10, Hh = 1000 and Vv = 2000 the green is (10 * 1000 + 30 * 2000) /
                // 40 = 1750. The lower clamp keeps it at 1 or more.
                put(G, sy, sx, std::clamp<i64>(h + v == 0 ? (Hh + Vv) / 2 : (v * Hh + h * Vv) / (h + v), 1, 16383));
            }
        });
        // Peak correction in place: the neighbours above and to the left may already be corrected,
        // so the row-by-row order is part of the result. The inset keeps all neighbours at
        // distance 2 inside the area.
        Cells(2, 2, [&](int y, int x) {
            for (const auto& [sy, sx] : {std::pair{y, x}, std::pair{y + 1, x + 1}}) {
                const auto d = [&](int yy, int xx) { return Raw(yy, xx) - at(G, yy, xx); };
                const i64 d0 = d(sy, sx), n[4] = {d(sy - 2, sx), d(sy, sx - 2), d(sy + 2, sx), d(sy, sx + 2)};
                int above = 0, below = 0;
                for (i64 dn : n) {
                    above += d0 - dn > 2000;
                    below += d0 - dn < -2000;
                }
                // The site must differ from all four same-coloured neighbours in the same
                // direction by more than 2000. Raw 5000 with green 1800 among differences of 0
                // gives 3200, and green becomes 5000.
                if (above == 4 || below == 4)
                    put(G, sy, sx, std::clamp<i64>(Raw(sy, sx) - (n[0] + n[1] + n[2] + n[3]) / 4, 1, 16383));
            }
        });
        // Native red and blue return to their raw values. Green sites take each colour from the
        // axis on which its raw sites lie, and the opposite colour at red and blue sites is the
        // mean over both diagonals.
        Cells(0, 0, [&](int y, int x) {
            put(R, y, x, Raw(y, x));
            put(B, y + 1, x + 1, Raw(y + 1, x + 1));
            put(R, y, x + 1, FK3(y, x + 1, 0, 1));
            put(R, y + 1, x, FK3(y + 1, x, 1, 0));
            put(R, y + 1, x + 1, (FK3(y + 1, x + 1, 1, -1) + FK3(y + 1, x + 1, 1, 1)) / 2);
            put(B, y, x + 1, FK3(y, x + 1, 1, 0));
            put(B, y + 1, x, FK3(y + 1, x, 0, 1));
            put(B, y, x, (FK3(y, x, 1, -1) + FK3(y, x, 1, 1)) / 2);
        });
        for (size_t k = 0; k < ring.size(); ++k) {
            put(R, ring[k].first, ring[k].second, saved[k][0]);
            put(G, ring[k].first, ring[k].second, saved[k][1]);
            put(B, ring[k].first, ring[k].second, saved[k][2]);
        }
    }
};

// The scene as a mosaic, with about 3 in 100 pixels saturated and another 3 in 100 random, so that
// the saturation and peak branches are exercised.
Plane EdgeFrame(int rows, int cols, int phase, unsigned seed) {
    Plane raw = Mosaic(MakeScene(Scene::Edges, rows, cols, 16383, seed), phase);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 99), any(0, 16383);
    for (auto& v : raw.values) {
        const int k = pick(rng);
        if (k < 3)
            v = 16383;
        else if (k < 6)
            v = uint16_t(any(rng));
    }
    return raw;
}

struct Case14 {
    // Region corners, the last row and column inclusive; they may lie outside the frame.
    int phase, r0, c0, r1, c1;
    bool frameCoordinates;
};

class Older14 : public ::testing::TestWithParam<Case14> {};

TEST_P(Older14, MatchesTheFormulasAndReportsTheMapping) {
    const Case14& c = GetParam();
    const int rawRows = 27, rawCols = 31;
    const Plane raw = EdgeFrame(rawRows, rawCols, c.phase, unsigned(c.phase + 3 * c.r0 + c.c0));
    CBereich_Offset region = Region(c.r0, c.c0, c.r1, c.c1, c.phase);
    region.flag = c.frameCoordinates;
    // With the flag the output planes have the size of the raw frame, without it the size of the
    // region.
    const int outRows = c.frameCoordinates ? rawRows : c.r1 - c.r0 + 1;
    const int outCols = c.frameCoordinates ? rawCols : c.c1 - c.c0 + 1;
    const Mapping m = ReferenceMapping(region, rawRows, rawCols, outRows, outCols);
    // The peak pass needs at least this much: its inset and skip leave a first cell only from 6
    // rows and 10 columns on.
    ASSERT_GE(m.rows, 6);
    ASSERT_GE(m.cols, 10);
    // The area starts at least two rows and columns inside the frame, on the red site.
    EXPECT_GE(m.sr, 2);
    EXPECT_GE(m.sc, 2);
    EXPECT_EQ((c.phase >> 1) & 1, m.sr & 1);
    EXPECT_EQ(c.phase & 1, m.sc & 1);

    Plane r(outRows, outCols, 111), g(outRows, outCols, 222), b(outRows, outCols, 333);
    Plane x(outRows, outCols, 444), y(outRows, outCols, 555);
    // Built before Interpolate runs, because the expected planes must start from the same earlier
    // contents as r, g and b.
    Ref14 ref(raw, m, r, g, b);
    ref.Run();
    Plane er = ToPlane(ref.R), eg = ToPlane(ref.G), eb = ToPlane(ref.B);
    // Without the flag the surroundings are expected to be mirrored from the area less its
    // outermost pixel on each side. With it they keep their earlier contents.
    if (!c.frameCoordinates)
        for (Plane* p : {&er, &eg, &eb}) {
            CI2Matrix v = AsMatrix(*p);
            dlx::MirrorAroundValidArea(&v, m.tr0 + 1, m.tr0 + m.rows - 2, m.tc0 + 1, m.tc0 + m.cols - 2);
        }

    BMFarbinterpolation14 v;
    Plane rw = raw;
    CI2Matrix RM = AsMatrix(rw), R = AsMatrix(r), G = AsMatrix(g), B = AsMatrix(b), X = AsMatrix(x), Y = AsMatrix(y);
    CBereichsAbbildung mapping;
    ASSERT_EQ(1, v.Interpolate(&region, &RM, &R, &G, &B, &X, &Y, &mapping));
    EXPECT_TRUE(PlanesEqual(eg, g, "G"));
    EXPECT_TRUE(PlanesEqual(er, r, "R"));
    EXPECT_TRUE(PlanesEqual(eb, b, "B"));
    const int want[14] = {rawRows, rawCols, m.sr, m.sc, m.rows, m.cols, 0, outRows, outCols, m.tr0, m.tc0, m.rows1,
                          m.cols1, 0};
    const int got[14] = {mapping.source.frameRows,  mapping.source.frameColumns, mapping.source.firstRow,
                         mapping.source.firstColumn, mapping.source.rows,        mapping.source.columns,
                         mapping.source.reserved,    mapping.target.frameRows,   mapping.target.frameColumns,
                         mapping.target.firstRow,    mapping.target.firstColumn, mapping.target.rows,
                         mapping.target.columns,     mapping.target.reserved};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(want[i], got[i]) << "mapping field " << i;
    if (c.frameCoordinates) {
        // The result lands at the raw coordinates of the area.
        EXPECT_EQ(m.sr, m.tr0);
        EXPECT_EQ(m.sc, m.tc0);
        EXPECT_EQ(raw.at(m.sr, m.sc), r.at(m.sr, m.sc));
    }
    // Again over planes with other earlier contents: the same result inside the area, and with the flag set
    // nothing outside it changes.
    Plane r2(outRows, outCols, 9), g2(outRows, outCols, 8), b2(outRows, outCols, 7);
    Plane x2(outRows, outCols, 6), y2(outRows, outCols, 5);
    CI2Matrix R2 = AsMatrix(r2), G2 = AsMatrix(g2), B2 = AsMatrix(b2), X2 = AsMatrix(x2), Y2 = AsMatrix(y2);
    // Different fills in X and Y show that the result does not depend on what the work planes
    // held, and the null mapping shows that the report is optional.
    ASSERT_EQ(1, v.Interpolate(&region, &RM, &R2, &G2, &B2, &X2, &Y2, nullptr));
    const int ya = m.tr0, xa = m.tc0, yb = m.tr0 + m.rows, xb = m.tc0 + m.cols;
    EXPECT_TRUE(PlanesEqual(g, g2, ya, xa, yb, xb, "G again"));
    EXPECT_TRUE(PlanesEqual(r, r2, ya, xa, yb, xb, "R again"));
    EXPECT_TRUE(PlanesEqual(b, b2, ya, xa, yb, xb, "B again"));
    if (c.frameCoordinates)
        for (int yy = 0; yy < outRows; ++yy)
            for (int xx = 0; xx < outCols; ++xx)
                if (yy < ya || yy >= yb || xx < xa || xx >= xb) {
                    ASSERT_EQ(9, r2.at(yy, xx)) << yy << "," << xx;
                    ASSERT_EQ(8, g2.at(yy, xx)) << yy << "," << xx;
                    ASSERT_EQ(7, b2.at(yy, xx)) << yy << "," << xx;
                }
}

std::vector<Case14> Cases14() {
    std::vector<Case14> out;
    for (int phase = 0; phase < 4; ++phase) {
        out.push_back({phase, 0, 0, 26, 30, false});  // the whole frame: the margins move the start inside
        out.push_back({phase, 3, 1, 22, 28, false});  // odd corners
        out.push_back({phase, -4, -3, 26, 30, true}); // past the frame, frame coordinates
        out.push_back({phase, 1, 4, 20, 27, true});
    }
    return out;
}

std::string Name14(const ::testing::TestParamInfo<Case14>& info) {
    const Case14& c = info.param;
    // The offset of 10 keeps minus signs out of the name, which GoogleTest does not accept: corner
    // (-4, -3) becomes 6_7.
    return "p" + std::to_string(c.phase) + "_at" + std::to_string(c.r0 + 10) + "_" + std::to_string(c.c0 + 10) +
           (c.frameCoordinates ? "_frame" : "_region");
}

INSTANTIATE_TEST_SUITE_P(Older, Older14, ::testing::ValuesIn(Cases14()), Name14);

TEST(Older14Refusals, MissingSharedOrOtherSizedPlanesAndSmallAreas) {
    // Each plane has one constant fill, so that a stray write shows up; small is one row short,
    // for the size checks.
    Plane raw(30, 30, 900), r(30, 30, 1), g(30, 30, 2), b(30, 30, 3), x(30, 30, 4), y(30, 30, 5), small(29, 30, 6);
    CI2Matrix RM = AsMatrix(raw), R = AsMatrix(r), G = AsMatrix(g), B = AsMatrix(b), X = AsMatrix(x), Y = AsMatrix(y),
              S = AsMatrix(small);
    CBereich_Offset region = Region(0, 0, 29, 29);
    BMFarbinterpolation14 v;
    EXPECT_EQ(8, v.Interpolate(&region, &RM, &R, &G, &B, nullptr, &Y, nullptr));
    EXPECT_EQ(8, v.Interpolate(&region, &RM, &R, &G, &B, &X, &X, nullptr));
    EXPECT_EQ(8, v.Interpolate(&region, &RM, &R, &G, &B, &X, &S, nullptr));
    EXPECT_EQ(8, v.Interpolate(&region, &RM, &R, &G, &S, &X, &Y, nullptr));
    EXPECT_EQ(8, v.Interpolate(nullptr, &RM, &R, &G, &B, &X, &Y, nullptr));
    // An area of fewer than 10 columns: nothing written, the mapping still reported.
    CBereich_Offset narrow = Region(0, 0, 29, 10);
    CBereichsAbbildung mapping;
    EXPECT_EQ(0, v.Interpolate(&narrow, &RM, &R, &G, &B, &X, &Y, &mapping));
    // A start at column 2 leaves 9 columns up to 10, rounded to 8, and a start at column 3 leaves
    // 8 as well.
    EXPECT_EQ(8, mapping.source.columns);
    for (const Plane* p : {&r, &g, &b, &x, &y})
        for (const uint16_t value : p->values)
            ASSERT_EQ(p->values[0], value);
    // The loop compares each plane with its own first value; this ties r to its original fill.
    EXPECT_EQ(1, r.values[0]);
}

} // namespace
