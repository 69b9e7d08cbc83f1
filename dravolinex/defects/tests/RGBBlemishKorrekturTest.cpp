/*
 * Checks the repair of single points, columns and rows in the red, green and blue planes by the
 * forms 000, 001 and 002. Tests spoil pixels in a Planes object, enter them with AddPoint,
 * AddColumn or AddRow, and run Korrektur through RunK, which rewrites the planes in place. For 000
 * and 001, RefPixel recalculates one pixel, with RefLine for green and RefColours for red and
 * blue; it must be called in the repair's own order, because later pixels read earlier results.
 * Form 002 works on blocks of 2 x 2 pixels and is checked on flat planes and on planes whose red
 * is exactly half of blue.
 */
#include "BlemishKorrekturTestSupport.h"

#include "dravolinex/defects/RGBBlemishKorrektur000.h"
#include "dravolinex/defects/RGBBlemishKorrektur001.h"
#include "dravolinex/defects/RGBBlemishKorrektur002.h"
#include "dravolinex/foundation/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using dfc::Image;
using dfc::Planes;

// Smooth full-resolution planes: a gentle wave per colour, each colour at its own level.
Planes SmoothPlanes(int rows, int cols) {
    Planes p(rows, cols, 0, 0, 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            // One wave, scaled differently, drives all three colours, so the ratio of red or blue
            // to green changes only slowly from pixel to pixel.
            const double w = std::sin(y / 9.0) * std::cos(x / 11.0);
            p.g.at(y, x) = uint16_t(std::lround(5000 + 3 * x + 2 * y + 200 * w));
            p.r.at(y, x) = uint16_t(std::lround(3000 + 1 * x + 3 * y + 110 * w));
            p.b.at(y, x) = uint16_t(std::lround(2000 + 2 * x + 1 * y + 90 * w));
        }
    return p;
}

// Korrektur takes the planes in the order red, green, blue. All three have the same type, so a
// swapped order would still compile.
template <class K> void RunK(K& k, Planes& p, CBlemishPixel2& list) { k.Korrektur(p.r.get(), p.g.get(), p.b.get(), &list); }

// As in the two helpers below, the value returned by the Add call is stored as the count; filling
// the list alone would leave the count behind.
void AddPoint(CBlemishPixel2& l, int r, int c) { l.AnzPunktDefekte = l.PunktDefektListe->AddPunktDefekt(r, c); }
void AddColumn(CBlemishPixel2& l, int c, int r0, int r1) {
    l.AnzSpaltenDefekte = l.SpaltenDefektListe->AddSpaltenDefekt(c, r0, r1);
}
void AddRow(CBlemishPixel2& l, int r, int c0, int c1) { l.AnzZeilenDefekte = l.ZeilenDefektListe->AddZeilenDefekt(r, c0, c1); }

// Reference from the rules: the green line estimate and its roughness.
void RefLine(const Image& g, int r, int c, int dr, int dc, long long& e, long long& q) {
    // a, b, y, z lie at distances -2, -1, 1 and 2 along the direction. The pixel itself is not
    // read, so its spoiled value has no influence.
    const long long a = g.at(r - 2 * dr, c - 2 * dc), b = g.at(r - dr, c - dc), y = g.at(r + dr, c + dc),
                    z = g.at(r + 2 * dr, c + 2 * dc);
    // e minimises the sum of the squared second differences over a, b, e, y, z, which gives 6e =
    // 4(b + y) - a - z. For 180, 190, 210, 220 that is (1600 - 400) / 6 = 200. The integer result
    // can leave the pixel range: a = z = 16383 with b = y = 0 gives -5461, which RefClamp later
    // raises to 1.
    e = (4 * (b + y) - a - z) / 6;
    // Roughness is the largest of the three second differences, taken with the already truncated
    // e; the exact comparison depends on that order.
    q = std::max({std::llabs(a - 2 * b + e), std::llabs(b + y - 2 * e), std::llabs(z - 2 * y + e)});
    // Flat data would give 0, and with it zero weights and a division by zero in RefPixel.
    if (q == 0)
        q = 1;
}
int RefClamp(double v) { return int(std::clamp(std::trunc(v), 1.0, 16383.0)); }
void RefColours(Planes& p, int r, int c, int dr, int dc) {
    // A green neighbour of 0 counts as 1, so the divisor is at least 2.
    auto g1 = [&](int y, int x) { return std::max(1, int(p.g.at(y, x))); };
    for (Image* x : {&p.b, &p.r}) {
        // The colour keeps its neighbours' ratio to green: red 800 on both sides of green 1000
        // gives 1600 / 2000 * 1000 = 800. p.g.at(r, c) must already hold the repaired green.
        const double v = double(x->at(r - dr, c - dc) + x->at(r + dr, c + dc)) /
                         double(g1(r - dr, c - dc) + g1(r + dr, c + dc)) * p.g.at(r, c);
        x->at(r, c) = uint16_t(RefClamp(v));
    }
}
// kind 0 point, 1 column (form 000: double mean, 001: smoothest line), 2 row.
void RefPixel(Planes& p, int r, int c, int kind, bool pick) {
    // long long is needed: an estimate times two roughnesses can pass the 32-bit range, for
    // example 5461 * 10922 * 10922.
    long long e[3], q[3];
    int d[3][2];
    if (kind == 0) {
        RefLine(p.g, r, c, 0, 1, e[0], q[0]);
        RefLine(p.g, r, c, 1, 0, e[1], q[1]);
        // Each estimate is weighted by the other direction's roughness, so the smoother one counts
        // more. Roughness 1 and 3 gives weights of 3 and 1.
        p.g.at(r, c) = uint16_t(RefClamp(double((e[0] * q[1] + e[1] * q[0]) / (q[0] + q[1]))));
        // Vertical must be strictly smoother to be taken; a tie goes to the horizontal neighbours.
        if (q[1] < q[0])
            RefColours(p, r, c, 1, 0);
        else
            RefColours(p, r, c, 0, 1);
        return;
    }
    // The first direction runs across the defect, horizontal for a column and vertical for a row.
    // The direction along the defect is left out, because its neighbours are defective too.
    const int first[2] = {kind == 1 ? 0 : 1, kind == 1 ? 1 : 0};
    int dd[3][2] = {{first[0], first[1]}, {1, -1}, {1, 1}};
    std::copy(&dd[0][0], &dd[0][0] + 6, &d[0][0]);
    for (int k = 0; k < 3; ++k)
        RefLine(p.g, r, c, d[k][0], d[k][1], e[k], q[k]);
    // Products of the other two roughnesses stand in for 1 / q, as in the point case.
    const long long w0 = q[1] * q[2], w1 = q[0] * q[2], w2 = q[0] * q[1];
    // The smoothest line is taken unmixed. On a tie the earlier direction wins: the third must be
    // strictly smoother than both others.
    if (pick) {
        long long v = q[0] <= q[1] ? e[0] : e[1];
        if (std::min(q[0], q[1]) > q[2])
            v = e[2];
        p.g.at(r, c) = uint16_t(RefClamp(double(v)));
    } else if (kind == 1) {
        // Divided in double and truncated by RefClamp, while the row case below divides in
        // integers. Results are compared exactly, so the two forms should not be merged lightly.
        p.g.at(r, c) = uint16_t(RefClamp((double(e[0]) * w0 + double(e[1]) * w1 + double(e[2]) * w2) / double(w0 + w1 + w2)));
    } else {
        p.g.at(r, c) = uint16_t(RefClamp(double((e[0] * w0 + e[1] * w1 + e[2] * w2) / (w0 + w1 + w2))));
    }
    // The same choice as under pick, but made for both forms: even where green is a mean of three
    // lines, red and blue come from one direction only.
    int k = q[0] <= q[1] ? 0 : 1;
    if (std::min(q[0], q[1]) > q[2])
        k = 2;
    RefColours(p, r, c, d[k][0], d[k][1]);
}

// Only the size of a is used, so b must be at least as large. ASSERT_EQ leaves this function at
// the first difference, but the calling test goes on.
void ExpectSame(const Image& a, const Image& b, const char* what) {
    for (int r = 0; r < a.rows; ++r)
        for (int c = 0; c < a.columns; ++c)
            ASSERT_EQ(a.at(r, c), b.at(r, c)) << what << " differs at (" << r << ", " << c << ")";
}

TEST(RGBBlemishKorrektur000, FlatGreenGivesPlainMeanAndKeepsColourRatio) {
    Planes p(16, 16, 600, 1000, 1500);
    // Red and blue neighbours twice as bright horizontally as vertically; green flat: every roughness is 1.
    p.r.at(7, 6) = p.r.at(7, 8) = 800;
    p.b.at(7, 6) = p.b.at(7, 8) = 2000;
    // The 3 and the 9s are never read: green comes from flat neighbours as (4 * 2000 - 2000) / 6 =
    // 1000.
    p.g.at(7, 7) = 3;
    p.r.at(7, 7) = p.b.at(7, 7) = 9;
    CBlemishPixel2 l(10000);
    AddPoint(l, 7, 7);
    RGBBlemishKorrektur000 k;
    RunK(k, p, l);
    EXPECT_EQ(p.g.at(7, 7), 1000);
    // A tie of roughness takes the horizontal neighbours.
    EXPECT_EQ(p.r.at(7, 7), 800);
    EXPECT_EQ(p.b.at(7, 7), 2000);
}

TEST(RGBBlemishKorrektur000, PointAreaEdges) {
    struct Case {
        int row, col;
        bool corrected;
    } cases[] = {{3, 8, true}, {20 - 5, 8, true}, {20 - 4, 8, false}, {2, 8, false},
                 {8, 3, true}, {8, 20 - 5, true}, {8, 20 - 4, false}, {8, 2, false}};
    // On 20 x 20 pixels a point is repaired in rows and columns 3 to 15; 2 and 16 are the first
    // positions skipped on either side.
    for (const Case& cs : cases) {
        Planes p(20, 20, 500, 1000, 700);
        p.g.at(cs.row, cs.col) = p.r.at(cs.row, cs.col) = p.b.at(cs.row, cs.col) = 9000;
        CBlemishPixel2 l(10000);
        AddPoint(l, cs.row, cs.col);
        RGBBlemishKorrektur000 k;
        RunK(k, p, l);
        EXPECT_EQ(p.g.at(cs.row, cs.col), cs.corrected ? 1000 : 9000) << cs.row << ", " << cs.col;
        EXPECT_EQ(p.r.at(cs.row, cs.col), cs.corrected ? 500 : 9000) << cs.row << ", " << cs.col;
    }
}

TEST(RGBBlemishKorrektur000, FullHeightColumnCorrectedInsideBorder) {
    const int rows = 20;
    Planes p(rows, 16, 500, 1000, 700);
    for (int r = 0; r < rows; ++r)
        p.g.at(r, 6) = p.r.at(r, 6) = p.b.at(r, 6) = 9000;
    CBlemishPixel2 l(10000);
    AddColumn(l, 6, 0, rows - 1);
    RGBBlemishKorrektur000 k;
    RunK(k, p, l);
    for (int r = 0; r < rows; ++r) {
        // Along the line the last repaired row is rows - 4 = 16, one further than the rows - 5
        // that holds for a point.
        const bool inside = r >= 3 && r <= rows - 4;
        EXPECT_EQ(p.g.at(r, 6), inside ? 1000 : 9000) << r;
        EXPECT_EQ(p.b.at(r, 6), inside ? 700 : 9000) << r;
    }
}

TEST(RGBBlemishKorrektur000, ColumnOffsetMapsListToPlane) {
    Planes p(16, 16, 500, 1000, 700);
    p.g.at(8, 3) = 9000;
    CBlemishPixel2 l(10000);
    AddPoint(l, 8, 103);
    RGBBlemishKorrektur000 k;
    // set[0] is the row offset and set[1] the column offset. List column 103 becomes 103 - 100 =
    // 3, the first column that can be repaired.
    int set[4] = {0, 100, 0, 0};
    EXPECT_EQ(k.SetParameter(set, nullptr), 1);
    int got[4] = {};
    k.GetParameter(got, nullptr);
    EXPECT_EQ(got[1], 100);
    RunK(k, p, l);
    EXPECT_EQ(p.g.at(8, 3), 1000);
}

// The last correctable column and row of line defects, and the row offset, on flat planes: a corrected pixel takes
// the flat values back, a skipped one keeps the planted 9000.
TEST(RGBBlemishKorrektur000, LineDefectAreaEdgesAndTheRowOffset) {
    const int n = 20;
    // Each defect is a single pixel long, so one checked position decides the case. The last three
    // use a row offset of 100: row 104 becomes 4 and is repaired, while row 4 becomes -96 and must
    // be skipped without touching plane row 4.
    struct Case {
        int kind, line, from, to, rowOffset; // kind 1 column (line = column), 2 row (line = row)
        int checkRow, checkCol;
        bool corrected;
    } cases[] = {{1, n - 5, 8, 8, 0, 8, n - 5, true},       {1, n - 4, 8, 8, 0, 8, n - 4, false},
                 {2, n - 5, 8, 8, 0, n - 5, 8, true},       {2, n - 4, 8, 8, 0, n - 4, 8, false},
                 {1, 8, 104, 104, 100, 4, 8, true},         {2, 104, 8, 8, 100, 4, 8, true},
                 {1, 8, 4, 4, 100, 4, 8, false}};
    for (const Case& cs : cases) {
        Planes p(n, n, 500, 1000, 700);
        p.g.at(cs.checkRow, cs.checkCol) = p.r.at(cs.checkRow, cs.checkCol) = 9000;
        CBlemishPixel2 l(10000);
        if (cs.kind == 1)
            AddColumn(l, cs.line, cs.from, cs.to);
        else
            AddRow(l, cs.line, cs.from, cs.to);
        RGBBlemishKorrektur000 k;
        // got starts at -1, so a GetParameter that wrote nothing would fail the check even for an
        // offset of 0.
        int set[4] = {cs.rowOffset, 0, 0, 0}, got[4] = {-1, -1, -1, -1};
        k.SetParameter(set, nullptr);
        k.GetParameter(got, nullptr);
        EXPECT_EQ(got[0], cs.rowOffset);
        RunK(k, p, l);
        const int want = cs.corrected ? 1000 : 9000;
        EXPECT_EQ(p.g.at(cs.checkRow, cs.checkCol), want) << cs.kind << " " << cs.line;
        EXPECT_EQ(p.r.at(cs.checkRow, cs.checkCol), cs.corrected ? 500 : 9000) << cs.kind << " " << cs.line;
    }
}

// Flat green leaves every roughness at 1: the colour of a line defect comes from the first direction (horizontal
// for a column, vertical for a row), not from either diagonal.
TEST(RGBBlemishKorrektur000, EqualRoughnessTakesTheFirstColourDirection) {
    for (int kind : {1, 2}) {
        Planes p(20, 20, 500, 1000, 700);
        const int r = 10, c = 8;
        // first direction 800, rising diagonal 1200, falling diagonal 1600
        const int first[2][2] = {{kind == 1 ? 0 : -1, kind == 1 ? -1 : 0}, {kind == 1 ? 0 : 1, kind == 1 ? 1 : 0}};
        for (const auto& d : first)
            p.r.at(r + d[0], c + d[1]) = 800;
        p.r.at(r - 1, c + 1) = p.r.at(r + 1, c - 1) = 1200;
        p.r.at(r - 1, c - 1) = p.r.at(r + 1, c + 1) = 1600;
        p.g.at(r, c) = 9000;
        CBlemishPixel2 l(10000);
        if (kind == 1)
            AddColumn(l, c, r, r);
        else
            AddRow(l, r, c, c);
        RGBBlemishKorrektur000 k;
        RunK(k, p, l);
        EXPECT_EQ(p.g.at(r, c), 1000) << kind;
        // Each direction carries its own red level, so the result tells which was used. The first
        // gives 1600 / 2000 * 1000 = 800, the diagonals would give 1200 or 1600.
        EXPECT_EQ(p.r.at(r, c), 800) << (kind == 1 ? "column" : "row");
    }
}

TEST(RGBBlemishKorrektur000, MatchesReferenceOnRandomPlanes) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> v(0, 16383);
    for (int form = 0; form < 2; ++form) {
        Planes p(23, 21, 0, 0, 0);
        for (Image* im : {&p.r, &p.g, &p.b})
            for (auto& x : im->px)
                x = uint16_t(v(rng));
        // Copied before any repair, so the reference starts from the same random values, including
        // those at the defects.
        Planes want = p;
        CBlemishPixel2 l(10000);
        AddPoint(l, 5, 6);
        AddPoint(l, 6, 6); // reads the first point's result
        AddPoint(l, 2, 9); // outside
        // Column and row are entered over the full plane and cross at (12, 10). The loops below
        // apply the border themselves, and the point at (2, 9) gets no reference call because it
        // must stay as it is.
        AddColumn(l, 10, 0, 22);
        AddRow(l, 12, 0, 20);
        // Reference in the documented order: points, columns, rows.
        RefPixel(want, 5, 6, 0, false);
        RefPixel(want, 6, 6, 0, false);
        for (int r = 3; r <= 23 - 4; ++r)
            RefPixel(want, r, 10, 1, form == 1);
        // Rows come after columns: around the crossing they read pixels the column repair has just
        // written, and (12, 10) itself ends with the row's value.
        for (int c = 3; c <= 21 - 4; ++c)
            RefPixel(want, 12, c, 2, false);
        if (form == 0) {
            RGBBlemishKorrektur000 k;
            RunK(k, p, l);
        } else {
            RGBBlemishKorrektur001 k;
            RunK(k, p, l);
        }
        ExpectSame(p.g, want.g, "green");
        ExpectSame(p.r, want.r, "red");
        ExpectSame(p.b, want.b, "blue");
    }
}

TEST(RGBBlemishKorrektur000, SmoothPlanesStayWithinBound) {
    const Planes truth = SmoothPlanes(40, 44);
    Planes p = truth;
    dfc::PixelSet set;
    // The three defects lie far enough apart that none reads a spoiled pixel of another: the
    // column ends in row 30, while the row repair at 33 reads rows 31 to 35. All lie inside the
    // border, so every pixel in the set is repaired.
    CBlemishPixel2 l(10000);
    AddPoint(l, 10, 12);
    set.insert({10, 12});
    AddColumn(l, 20, 5, 30);
    for (int r = 5; r <= 30; ++r)
        set.insert({r, 20});
    AddRow(l, 33, 4, 38);
    for (int c = 4; c <= 38; ++c)
        set.insert({33, c});
    for (Image* im : {&p.r, &p.g, &p.b})
        dfc::Plant(*im, set, 0);
    RGBBlemishKorrektur001 k;
    RunK(k, p, l);
    dfc::ExpectCorrected(p.g, truth.g, set, 12);
    dfc::ExpectCorrected(p.r, truth.r, set, 12);
    dfc::ExpectCorrected(p.b, truth.b, set, 12);
}

TEST(RGBBlemishKorrektur000, RefusesMissingOrUnequalPlanesBeforeWriting) {
    Planes p(16, 16, 500, 1000, 700);
    Image small(16, 15, 1);
    p.g.at(8, 8) = 9000;
    CBlemishPixel2 l(10000);
    AddPoint(l, 8, 8);
    RGBBlemishKorrektur000 k;
    // The inner catch checks the error code and throws again, so that EXPECT_THROW can still check
    // the type.
    EXPECT_THROW(
        try { k.Korrektur(p.r.get(), p.g.get(), small.get(), &l); } catch (int e) {
            EXPECT_EQ(e, dlx::kErrSizeMismatch);
            throw;
        },
        int);
    EXPECT_THROW(k.Korrektur(p.r.get(), nullptr, p.b.get(), &l), int);
    EXPECT_THROW(k.Korrektur(p.r.get(), p.g.get(), p.b.get(), nullptr), int);
    // (8, 8) is inside the repairable area and would have become 1000 if any of the refused calls
    // had started its work.
    EXPECT_EQ(p.g.at(8, 8), 9000);
}

// Four-shot planes: a quadratic blue, red an exact half of blue, green flat.
Planes FourShotPlanes(int rows, int cols) {
    Planes p(rows, cols, 0, 3000, 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            // The factor 2 keeps b even, so b / 2 is exact. The square term bends the plane across
            // the columns: the mean of the pixels at x - 1 and x + 1 is 6 too high. Exact results
            // therefore show that the repair follows the other colour's course.
            const int b = 2 * (500 + 3 * x * x + 5 * y);
            p.b.at(y, x) = uint16_t(b);
            p.r.at(y, x) = uint16_t(b / 2);
        }
    return p;
}

TEST(RGBBlemishKorrektur002, PointRepairsOnlyTheSensorColoursBlock) {
    struct Case {
        int row, col, plane; // 0 red, 1 green, 2 blue
    } cases[] = {{4, 4, 0}, {5, 5, 2}, {4, 5, 1}};
    for (const Case& cs : cases) {
        Planes p(16, 16, 1000, 2000, 1500);
        Image* planes[3] = {&p.r, &p.g, &p.b};
        const uint16_t flat[3] = {1000, 2000, 1500};
        // Only the sensor colour's plane is spoiled; the others carry a small mark that a write would erase.
        for (int i = 0; i < 3; ++i)
            planes[i]->at(cs.row + 1, cs.col + 1) = uint16_t(flat[i] + 2);
        // This runs after the marks are set, so in the sensor colour's plane the 7 replaces the
        // mark as well.
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                planes[cs.plane]->at(cs.row + dy, cs.col + dx) = 7;
        CBlemishPixel2 l(10000);
        AddPoint(l, cs.row, cs.col);
        RGBBlemishKorrektur002 k;
        k.Phase = 0;
        RunK(k, p, l);
        for (int i = 0; i < 3; ++i)
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int v = planes[i]->at(cs.row + dy, cs.col + dx);
                    const int mark = dy == 1 && dx == 1 ? 2 : 0;
                    // The tolerance leaves room for the marks: in red the lower right pixel may be
                    // 1000 to 1004. The other two planes are compared exactly, so a single write
                    // there would show.
                    if (i == cs.plane)
                        EXPECT_NEAR(v, flat[i] + mark, 2) << "point (" << cs.row << ", " << cs.col << ")";
                    else
                        EXPECT_EQ(v, flat[i] + mark) << "point (" << cs.row << ", " << cs.col << ") plane " << i;
                }
    }
}

TEST(RGBBlemishKorrektur002, ColumnOnRedGreenColumnTakesBlueAsReference) {
    const int rows = 24, cols = 20, c = 8; // c even = phase 0: red and green sensor pixels
    const Planes truth = FourShotPlanes(rows, cols);
    Planes p = truth;
    // A sensor column covers plane columns c and c + 1, so both are spoiled in red and green; blue
    // stays intact as the reference.
    for (int r = 0; r < rows; ++r)
        for (int x = c; x <= c + 1; ++x)
            p.r.at(r, x) = p.g.at(r, x) = 1;
    CBlemishPixel2 l(10000);
    AddColumn(l, c, 0, rows - 1);
    RGBBlemishKorrektur002 k;
    RunK(k, p, l);
    ExpectSame(p.b, truth.b, "blue");
    // Red blocks start on the even rows 4..20 and cover rows 4..21; red is exactly half of blue.
    for (int r = 0; r < rows; ++r)
        for (int x = c; x <= c + 1; ++x) {
            EXPECT_EQ(p.r.at(r, x), r >= 4 && r <= 21 ? truth.r.at(r, x) : 1) << r << ", " << x;
            // Green blocks start on the odd rows 3 to 19 and so cover rows 3 to 20, one row higher
            // than red.
            EXPECT_EQ(p.g.at(r, x), r >= 3 && r <= 20 ? truth.g.at(r, x) : 1) << r << ", " << x;
        }
}

TEST(RGBBlemishKorrektur002, RowUsesSensorColoursOfTheRow) {
    const int rows = 18, cols = 24, r = 7; // odd row: green and blue sensor pixels, red is the reference
    const Planes truth = FourShotPlanes(rows, cols);
    Planes p = truth;
    // As with the column, sensor row r covers plane rows r and r + 1, and both are spoiled over
    // the full width.
    for (int y = r; y <= r + 1; ++y)
        for (int x = 0; x < cols; ++x)
            p.b.at(y, x) = p.g.at(y, x) = 1;
    CBlemishPixel2 l(10000);
    AddRow(l, r, 0, cols - 1);
    RGBBlemishKorrektur002 k;
    RunK(k, p, l);
    ExpectSame(p.r, truth.r, "red");
    // Blue blocks start on the odd columns 3..19, green blocks on the even columns 4..20; blue is exactly twice
    // the reference red, green is flat.
    for (int y = r; y <= r + 1; ++y)
        for (int x = 0; x < cols; ++x) {
            EXPECT_EQ(p.b.at(y, x), x >= 3 && x <= 20 ? truth.b.at(y, x) : 1) << y << ", " << x;
            // Green is allowed to be 2 off where it is repaired, while the pixels outside the
            // blocks must keep exactly the planted 1.
            if (x >= 4 && x <= 21)
                EXPECT_NEAR(p.g.at(y, x), truth.g.at(y, x), 2) << y << ", " << x;
            else
                EXPECT_EQ(p.g.at(y, x), 1) << y << ", " << x;
        }
}

} // namespace
