/*
 * Tests the unmixing of row-binned Bayer frames against slow integer references written here.
 * RefCell reads a 2x2 cell and assigns its colour roles, RefUnmix3 turns the cell into three
 * values, and RefPerPixel runs both over a list of cell columns. RefTable and Positions supply
 * that list when defect columns move the cells. Scenes of one known colour take the opposite
 * route: BinnedScene mosaics and bins them, and the reconstruction has to return the colour. The
 * refusal tests prefill the outputs with a marker value and expect it to survive a call with
 * unsuitable arguments.
 */
#include "dravolinex/interpolation/BMBinning.h"

#include "dravolinex/defects/DefektVektoren.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using dlx::testing::AsMatrix;
using dlx::testing::Plane;
using dlx::testing::PlanesEqual;

// ---- References written from the description ----

struct RgbSum {
    // Green comes first here, and the braced return of RefUnmix3 depends on that order; the output
    // planes run blue, green, red instead.
    int g, b, r;
};

// The limit is applied before narrowing to int, so a negative unmixing result becomes 0 and one
// that is too large becomes max.
int LimBin(long long v, int max) {
    return v < 0 ? 0 : (v > max ? max : int(v));
}

// Binning f rows mixes h1 rows of one kind with h of the other, so with colours R, G, B the cell
// holds c = (h1 R + h G) / f, a = (h1 G + h R) / f, d = (h1 G + h B) / f and b = (h1 B + h G) / f.
// In the green sum the R and B terms cancel and 2 G (h1 * h1 - h * h) / f remains, which is 2 G
// because h1 - h = 1 and h1 + h = f. The blue and red sums cancel in the same way and leave the
// colour times K.
RgbSum RefUnmix3(long long a, long long b, long long c, long long d, long long f, int max) {
    // f = 3 gives h = 1, h1 = 2 and K = 5. The arithmetic is 64 bits wide because at f = 1023 the
    // term h1 * h1 * h1 * b reaches about 8.8e12.
    const long long h = f / 2, h1 = h + 1, K = h1 * h1 + h * h;
    // The quotient is truncated before it is multiplied by f below, so an unlimited result is a
    // multiple of f: a uniform cell of 1001 at f = 3 gives 333 and then 999.
    const long long g = (h1 * (a + d) - h * (b + c)) / (2 * f);
    const long long bl = (h1 * h1 * h1 * b + h1 * h * h * c - h * h * h * d - h1 * h1 * h * a) / (f * K);
    const long long r = (h1 * h1 * h1 * c + h1 * h * h * b - h * h * h * a - h1 * h1 * h * d) / (f * K);
    return {LimBin(f * g, max), LimBin(f * bl, max), LimBin(f * r, max)};
}

// Roles by the walk of the description: the first cell from the phase, an odd step right exchanges the column
// roles, one row down exchanges the row roles; every output row starts again from the phase's column roles.
struct Cell {
    // c and d are the red row at the red and at the other column, a and b the blue row at the same
    // two columns. RefCell fills the members by position, so their order matters.
    int c, d, a, b;
};
// columnsSwapped carries over from cell to cell: the caller clears it at the start of an output
// row and passes the previous cell's column as firstX. With a step of 3 the roles alternate from
// cell to cell, while a further shift by 2 keeps the parity and therefore the roles. Columns x and
// x + 1 and rows top and top + 1 must exist.
Cell RefCell(const Plane& in, int top, long long x, long long firstX, int phase, bool& columnsSwapped) {
    // Bit 1 of the phase puts red on the odd rows. Phase 2 with top = 1 gives 1 ^ 1 = 0, so the
    // upper row of that cell is the red one.
    const bool rowsSwapped = ((phase >> 1) ^ (top & 1)) != 0; // the red-majority row is the lower one
    if ((x - firstX) % 2 != 0)
        columnsSwapped = !columnsSwapped;
    const bool redRight = ((phase & 1) != 0) != columnsSwapped;
    const int redRow = rowsSwapped ? top + 1 : top, blueRow = rowsSwapped ? top : top + 1;
    const long long rc = redRight ? x + 1 : x, oc = redRight ? x : x + 1;
    return {in.at(redRow, int(rc)), in.at(redRow, int(oc)), in.at(blueRow, int(rc)), in.at(blueRow, int(oc))};
}

// p1 is blue, p2 green and p3 red, the order in which the tests pass the three output matrices.
struct BinnedPlanes {
    Plane p1, p2, p3;
};

// Per-pixel three-plane reconstruction at the given cell columns (one per output column).
BinnedPlanes RefPerPixel(const Plane& in, int rows, const std::vector<long long>& xs, int f, int phase, int max) {
    const int W = int(xs.size());
    BinnedPlanes o{Plane(rows, W), Plane(rows, W), Plane(rows, W)};
    // A cell needs row k + 1, so the loop stops one row early and the last output row is copied
    // from the one above it afterwards. That copy requires at least two rows.
    for (int k = 0; k + 1 < rows; ++k) {
        bool swapped = false;
        long long prev = 0;
        for (int j = 0; j < W; ++j) {
            const Cell cell = RefCell(in, k, xs[j], prev, phase, swapped);
            prev = xs[j];
            const RgbSum v = RefUnmix3(cell.a, cell.b, cell.c, cell.d, f, max);
            o.p1.at(k, j) = uint16_t(v.b), o.p2.at(k, j) = uint16_t(v.g), o.p3.at(k, j) = uint16_t(v.r);
        }
    }
    for (Plane* p : {&o.p1, &o.p2, &o.p3})
        for (int j = 0; j < W; ++j)
            p->at(rows - 1, j) = p->at(rows - 2, j);
    return o;
}

// Increment table from the description (2222 entries plus a spare one).
std::vector<int> RefTable(int s, std::vector<int> cols, int positions = 2221) {
    // Index 0 is never used as a step, and the entry after the last position takes the
    // compensation of a shift there. With the default of 2221 positions that makes indices 0 to
    // 2222.
    std::vector<int> e(size_t(positions) + 2, s);
    size_t k = 0;
    // Defects in columns 0 and 1 are skipped because the first cell always stays at column 0. k
    // only moves forward, so cols has to be in ascending order.
    while (k < cols.size() && cols[k] < 2)
        ++k;
    if (k == cols.size())
        return e;
    // pos is the column of the current cell, and shift is how far defects have pushed it off the
    // uniform grid.
    long long pos = 0, shift = 0;
    for (int i = 1; i <= positions; ++i) {
        pos += s;
        while (k < cols.size()) {
            // Columns left of the cell no longer matter. A cell covers pos and pos + 1, so a
            // defect in either one moves it by two columns, which preserves the colour roles. The
            // test then repeats at the new place: with s = 3 and defects 9 and 11, the cell moves
            // from 9 to 11 and on to 13.
            while (k < cols.size() && cols[k] < pos)
                ++k;
            if (k == cols.size() || cols[k] > pos + 1)
                break;
            pos += 2, shift += 2;
        }
        if (shift > 0) {
            // The next entry takes the shift back, so only this cell moves and the following one
            // returns to the grid. A defect at 9 with s = 3 gives entries 5 and 1: the cells lie
            // at 0, 3, 6, 11, 12.
            e[i] += int(shift), e[i + 1] -= int(shift), pos -= shift, shift = 0;
        }
    }
    return e;
}

// Entry j + 1 is the step from cell j to cell j + 1, and the first cell is at 0. The loop reads
// entries 1 to n, so the table needs at least n + 1 entries.
std::vector<long long> Positions(const std::vector<int>& table, int n) {
    std::vector<long long> xs(n);
    long long x = 0;
    for (int j = 0; j < n; ++j) {
        xs[j] = x;
        x += table[j + 1];
    }
    return xs;
}

// Both bounds are inclusive, and the fixed seed makes a failure repeatable with the same standard
// library.
Plane RandomPlane(int rows, int cols, int lo, int hi, unsigned seed) {
    Plane p(rows, cols);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    for (auto& v : p.values)
        v = uint16_t(d(rng));
    return p;
}

// Sensor frame of one colour (R, G, B with equal greens) in the given phase, binned by f.
Plane BinnedScene(BMBinning& bin, int binnedRows, int cols, int f, int phase, int r, int g, int b) {
    // The scene has f sensor rows for each binned row. As f is odd, the rows that are in the
    // majority change from one binned row to the next, so the binned frame keeps a Bayer pattern
    // of the same phase.
    dlx::testing::RgbImage scene = dlx::testing::MakeRgb(binnedRows * f, cols);
    for (auto& v : scene.r.values)
        v = uint16_t(r);
    for (auto& v : scene.g.values)
        v = uint16_t(g);
    for (auto& v : scene.b.values)
        v = uint16_t(b);
    Plane raw = dlx::testing::Mosaic(scene, phase);
    Plane binned(binnedRows, cols);
    CI2Matrix in = AsMatrix(raw), out = AsMatrix(binned);
    // This is EXPECT and not ASSERT because a fatal gtest assertion cannot be used in a function
    // that returns a value.
    EXPECT_EQ(bin.CreateBinning(&in, &out, f), 0);
    return binned;
}

// The planes are declared before the matrices because members are initialised in declaration order
// and each matrix is made from its plane. The fill value 7777 shows whether a call has written
// anything.
struct Out3 {
    Plane p1, p2, p3;
    CI2Matrix m1, m2, m3;
    Out3(int rows, int cols, uint16_t fill = 7777)
        : p1(rows, cols, fill), p2(rows, cols, fill), p3(rows, cols, fill), m1(AsMatrix(p1)), m2(AsMatrix(p2)),
          m3(AsMatrix(p3)) {}
};

// ---- Tests ----

TEST(BMBinning, BlockReconstruction3MatchesTheFormulaForEveryOddFactor) {
    // Inputs run up to 65535 while the limit is 16383, so the comparison covers the limits at both
    // ends as well as the plain results.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> v(0, 65535);
    for (int f : {3, 5, 7, 9, 11, 13, 15, 17, 25, 101, 1023})
        for (int i = 0; i < 2000; ++i) {
            const int a = v(rng), b = v(rng), c = v(rng), d = v(rng);
            uint16_t g = 1, bl = 1, r = 1;
            BlockReconstruction3(a, b, c, d, &g, &bl, &r, f, 16383);
            const RgbSum e = RefUnmix3(a, b, c, d, f, 16383);
            ASSERT_EQ(g, e.g) << "f " << f;
            ASSERT_EQ(bl, e.b) << "f " << f;
            ASSERT_EQ(r, e.r) << "f " << f;
        }
    // The factor has to be odd and between 3 and 1023. The three outputs start as 1, 2 and 3, and
    // their sum weighted by 1, 10 and 100 stays 321 if none of them is written.
    for (int f : {-3, 0, 1, 2, 4, 14, 1025}) {
        uint16_t g = 1, bl = 2, r = 3;
        BlockReconstruction3(100, 200, 300, 400, &g, &bl, &r, f, 16383);
        EXPECT_EQ(g + bl * 10 + r * 100, 321) << "f " << f << " writes nothing";
    }
    uint16_t o1 = 0, o2 = 0, o3 = 0, o4 = 0;
    // Each output is h1 times its own value less h times the other value of its column: the third
    // is 3 * 300 - 2 * 100 = 700, the fourth 3 * 400 - 2 * 200 = 800. The second would be 600 -
    // 800 and is limited to 0.
    BlockReconstruction1(100, 200, 300, 400, &o1, &o2, &o3, &o4, 5, 16383); // h1 3, h 2
    EXPECT_EQ(o3, 700);
    EXPECT_EQ(o1, 0); // 300 - 600 < 0
    EXPECT_EQ(o2, 0);
    EXPECT_EQ(o4, 800);
}

TEST(BMBinning, UniformGreyComesBackRoundedToTheFactor) {
    BMBinning bin;
    bin.Factor = 3;
    // At factor 3 both 1000 and 1001 come back as 999, while 1002 and 16383 are multiples of 3 and
    // come back unchanged.
    for (int g : {1000, 1001, 1002, 16383}) {
        Plane binned = BinnedScene(bin, 6, 20, 3, 0, g, g, g);
        Out3 o(6, 6);
        CI2Matrix in = AsMatrix(binned);
        bin.ReconstructionCI2(&in, &o.m1, &o.m2, &o.m3, 0);
        const Plane expected(6, 6, uint16_t(g / 3 * 3));
        EXPECT_TRUE(PlanesEqual(expected, o.p1, "blue"));
        EXPECT_TRUE(PlanesEqual(expected, o.p2, "green"));
        EXPECT_TRUE(PlanesEqual(expected, o.p3, "red"));
    }
}

// A scene of one colour with equal greens comes back through CI1, CI2 and CI7: exactly for multiples of f,
// within the rounding otherwise; in every phase.
TEST(BMBinning, OneColourSceneComesBack) {
    for (int f : {3, 5, 7})
        for (int phase = 0; phase < 4; ++phase)
            for (bool multiples : {true, false}) {
                // With multiples of f the binned means have no remainder, for example (h1 * 1500 f
                // + h * 900 f) / f, so the result must be exact. The other colours lose fractions
                // both in the binning and in the unmixing.
                const int r = multiples ? 1500 * f : 4444, g = multiples ? 900 * f : 2713,
                          b = multiples ? 300 * f : 1001;
                BMBinning bin;
                bin.Factor = f;
                const int rows = 8, W = 6;
                // The last cell of CI2 starts at (W - 1) * f and needs two columns, so this width
                // is more than enough: for f = 3 the cell ends at column 16 of 32.
                Plane binned = BinnedScene(bin, rows, (W - 1) * f * 2 + 2, f, phase, r, g, b);
                CI2Matrix in = AsMatrix(binned);
                // For f = 3 and phase 0 the inexact colour gives a = 3290, b = 1571, c = 3867, d =
                // 2142. Green becomes 5426 / 6 = 904 and then 2712 instead of 2713; blue becomes
                // 5000 / 15 = 333 and then 999 instead of 1001.
                const int tol = multiples ? 0 : f + 1;
                // A failed ASSERT returns from this lambda only, so the remaining forms are still
                // checked.
                const auto check = [&](Out3& o, const char* form) {
                    for (int y = 0; y < o.p1.rows; ++y)
                        for (int x = 0; x < o.p1.columns; ++x) {
                            ASSERT_NEAR(o.p1.at(y, x), b, tol) << form << " f " << f << " phase " << phase;
                            ASSERT_NEAR(o.p2.at(y, x), g, tol) << form << " f " << f << " phase " << phase;
                            ASSERT_NEAR(o.p3.at(y, x), r, tol) << form << " f " << f << " phase " << phase;
                        }
                };
                Out3 o1(rows, W), o2(rows, W), o7(rows, W);
                bin.ReconstructionCI1(&in, &o1.m1, &o1.m2, &o1.m3, phase);
                bin.ReconstructionCI2(&in, &o2.m1, &o2.m2, &o2.m3, phase);
                bin.ReconstructionCI7(&in, &o7.m1, &o7.m2, &o7.m3, phase);
                check(o1, "CI1");
                check(o2, "CI2");
                check(o7, "CI7");
            }
}

TEST(BMBinning, CreateBinningAndThinning) {
    BMBinning bin;
    // The output is one column narrower than the input, which is accepted; its columns are taken
    // from the left. The fill of 5 reveals a write by a refused call.
    Plane in = RandomPlane(9, 5, 0, 65535, 1), out(3, 4, 5);
    CI2Matrix mi = AsMatrix(in), mo = AsMatrix(out);
    for (int f : {1, 2, 4, 0, -3}) {
        EXPECT_EQ(bin.CreateBinning(&mi, &mo, f), 1) << f;
        EXPECT_TRUE(PlanesEqual(Plane(3, 4, 5), out));
    }
    EXPECT_EQ(bin.CreateBinning(&mi, &mo, 5), 1) << "needs 15 input rows";
    ASSERT_EQ(bin.CreateBinning(&mi, &mo, 3), 0);
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(out.at(r, j), (in.at(3 * r, j) + in.at(3 * r + 1, j) + in.at(3 * r + 2, j)) / 3);

    // Step 3 keeps columns 0, 3 and 6 of each row. Steps of 1 and a fourth argument of 0 are
    // refused below.
    Plane frame = RandomPlane(4, 10, 0, 65535, 2), thin(4, 3);
    CI2Matrix mf = AsMatrix(frame), mt = AsMatrix(thin);
    ASSERT_EQ(bin.Thinning(&mf, &mt, 3, 1), 0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(thin.at(i, j), frame.at(i, 3 * j));
    EXPECT_EQ(bin.Thinning(&mf, &mt, 1, 1), 1);
    EXPECT_EQ(bin.Thinning(&mf, &mt, 3, 0), 1);
    Plane small(3, 3);
    CI2Matrix ms = AsMatrix(small);
    EXPECT_EQ(bin.Thinning(&mf, &ms, 3, 1), 1) << "12 values do not fit in 9";
}

TEST(BMBinning, IncrementTable) {
    BMBinning bin;
    bin.Factor = 3;
    bin.SetMode(4);
    EXPECT_EQ(bin.IncrementTable(), nullptr) << "no column list yet";
    // An empty list is enough to get a table; it holds the plain step everywhere. Checking starts
    // at 1 because entry 0 is not a step.
    SpaltenDefektVektor none;
    bin.SetRowDefect(&none);
    ASSERT_NE(bin.IncrementTable(), nullptr);
    for (int i = 1; i < 2223; ++i)
        ASSERT_EQ(bin.IncrementTable()[i], 3) << i;

    struct Case {
        std::vector<int> cols;
        int entry, raise;
    };
    // A cell at 9 covers 9 and 10, so a defect in either raises entry 3 by 2. With 9 to 12
    // defective, the cell moves to 11 and then to 13, a raise of 4. In the last case columns 0 and
    // 1 are ignored, and 6 hits the second cell.
    const Case cases[] = {{{9}, 3, 2}, {{10}, 3, 2}, {{9, 11}, 3, 4}, {{9, 10, 11, 12}, 3, 4}, {{0, 1, 6}, 2, 2}};
    for (const Case& c : cases) {
        SpaltenDefektVektor list;
        for (int col : c.cols)
            list.AddSpaltenDefekt(col, 0, 100);
        bin.SetRowDefect(&list);
        const int32_t* t = bin.IncrementTable();
        EXPECT_EQ(t[c.entry], 3 + c.raise);
        // The compensation can make a step negative: a raise of 4 leaves 3 - 4 = -1.
        EXPECT_EQ(t[c.entry + 1], 3 - c.raise);
        const std::vector<int> ref = RefTable(3, c.cols);
        for (int i = 1; i < int(ref.size()); ++i)
            ASSERT_EQ(t[i], ref[i]) << "entry " << i;
    }
    // A shift at the last position keeps its compensation in the spare entry.
    SpaltenDefektVektor last;
    // 3 * 2221 is the column of the last position at step 3. Entry 2221 becomes 3 + 2 and the
    // spare entry 2222 becomes 3 - 2.
    last.AddSpaltenDefekt(3 * 2221, 0, 1);
    bin.SetRowDefect(&last);
    ASSERT_GE(bin.IncrementEntries(), 2223);
    EXPECT_EQ(bin.IncrementTable()[2221], 5);
    EXPECT_EQ(bin.IncrementTable()[2222], 1);
    // Mode 3 builds the table for step 2f.
    bin.SetMode(3);
    // The list is still installed, but its column 6663 is far from position 5, so the plain step 2
    // * 3 shows here.
    EXPECT_EQ(bin.IncrementTable()[5], 6);
}

// The table forms against the per-pixel reference at the table's positions, with defect columns.
TEST(BMBinning, TableFormsFollowTheirPositions) {
    const int f = 3, rows = 6, W = 10;
    // At step 3 the cell at 6 moves to 10, the one at 15 to 17 and the one at 24 to 28. At step 6
    // the cells lie at 0, 10, 12, 18 and 28.
    const std::vector<int> cols = {7, 8, 15, 24, 25, 26};
    Plane in = RandomPlane(rows, 80, 0, 16383, 4);
    CI2Matrix mi = AsMatrix(in);
    for (int phase = 0; phase < 4; ++phase) {
        BMBinning bin;
        bin.Factor = f;
        SpaltenDefektVektor list;
        for (int c : cols)
            list.AddSpaltenDefekt(c, 0, 5);
        bin.SetRowDefect(&list);

        Out3 o4(rows, W);
        bin.ReconstructionCI4(&mi, &o4.m1, &o4.m2, &o4.m3, phase);
        EXPECT_EQ(bin.Mode, 4);
        const BinnedPlanes e4 = RefPerPixel(in, rows, Positions(RefTable(f, cols), W), f, phase, 16383);
        EXPECT_TRUE(PlanesEqual(e4.p1, o4.p1, "CI4 blue"));
        EXPECT_TRUE(PlanesEqual(e4.p2, o4.p2, "CI4 green"));
        EXPECT_TRUE(PlanesEqual(e4.p3, o4.p3, "CI4 red"));

        Out3 o3(rows, W);
        // The same object has just run CI4 with step f. CI3 has to switch the mode and use a table
        // of step 2f, otherwise its cells would lie in the wrong columns.
        bin.ReconstructionCI3(&mi, &o3.m1, &o3.m2, &o3.m3, phase);
        EXPECT_EQ(bin.Mode, 3);
        const std::vector<long long> xs = Positions(RefTable(2 * f, cols), W / 2);
        for (int k = 0; k < rows / 2; ++k)
            for (int j = 0; j < W / 2; ++j) {
                bool swapped = false;
                // Passing x with its lowest bit cleared makes an odd x count as one role exchange,
                // so the roles follow from the column's own parity without any earlier cells. One
                // cell supplies all four pixels of a 2x2 output block.
                const Cell c = RefCell(in, 2 * k, xs[j], xs[j] - (xs[j] & 1), phase, swapped);
                const RgbSum v = RefUnmix3(c.a, c.b, c.c, c.d, f, 16383);
                for (int y : {2 * k, 2 * k + 1})
                    for (int x : {2 * j, 2 * j + 1}) {
                        ASSERT_EQ(o3.p1.at(y, x), v.b);
                        ASSERT_EQ(o3.p2.at(y, x), v.g);
                        ASSERT_EQ(o3.p3.at(y, x), v.r);
                    }
            }
    }
}

TEST(BMBinning, PerPixelFormsMatchTheReference) {
    // Full-range values: the single-precision unmixing of 3, 5 and 7 must stay exact up to 65535.
    for (int f : {3, 5, 7, 9, 13, 1023})
        for (int phase = 0; phase < 4; ++phase)
            for (int W : {2, 7, 8, 300}) {
                const int rows = 5, max = f == 5 ? 16383 : 65535;
                // This is the smallest width that works: for f = 3 and W = 7 the last cell takes
                // columns 18 and 19 of 20. A cell placed too far right would leave the frame.
                Plane in = RandomPlane(rows, (W - 1) * f + 2, 0, max, unsigned(f * 10 + phase + W));
                CI2Matrix mi = AsMatrix(in);
                BMBinning bin;
                bin.Factor = f;
                bin.MaxGrauwert = max;
                Out3 o(rows, W);
                bin.ReconstructionCI2(&mi, &o.m1, &o.m2, &o.m3, phase);
                std::vector<long long> xs(W);
                for (int j = 0; j < W; ++j)
                    xs[j] = (long long)j * f;
                const BinnedPlanes e = RefPerPixel(in, rows, xs, f, phase, max);
                EXPECT_TRUE(PlanesEqual(e.p1, o.p1, "CI2 blue")) << "f " << f << " phase " << phase << " W " << W;
                EXPECT_TRUE(PlanesEqual(e.p2, o.p2, "CI2 green")) << "f " << f << " phase " << phase << " W " << W;
                EXPECT_TRUE(PlanesEqual(e.p3, o.p3, "CI2 red")) << "f " << f << " phase " << phase << " W " << W;

                // CI7: cells at every column, the last column repeating the one before it.
                Plane full = RandomPlane(rows, W, 0, max, unsigned(f + phase + W));
                CI2Matrix mfull = AsMatrix(full);
                Out3 o7(rows, W);
                bin.ReconstructionCI7(&mfull, &o7.m1, &o7.m2, &o7.m3, phase);
                // A cell at column W - 1 would need column W, so the reference has one column
                // fewer than the output, and the comparison below reads its last column twice.
                std::vector<long long> xs7(W - 1);
                for (int j = 0; j + 1 < W; ++j)
                    xs7[j] = j;
                BinnedPlanes e7 = RefPerPixel(full, rows, xs7, f, phase, max);
                for (int y = 0; y < rows; ++y)
                    for (int j = 0; j < W; ++j) {
                        const int x = std::min(j, W - 2);
                        ASSERT_EQ(o7.p1.at(y, j), e7.p1.at(y, x))
                            << "CI7 f " << f << " phase " << phase << " at " << y << "," << j;
                        ASSERT_EQ(o7.p2.at(y, j), e7.p2.at(y, x)) << "CI7 f " << f << " phase " << phase;
                        ASSERT_EQ(o7.p3.at(y, j), e7.p3.at(y, x)) << "CI7 f " << f << " phase " << phase;
                    }
            }
}

// Quotients that are exact multiples (uniform cells of a multiple of f) are where a product by the reciprocal
// could fall one short; they come back exactly.
TEST(BMBinning, ExactMultiplesStayExact) {
    for (int f = 3; f <= 1023; f += 2) {
        BMBinning bin;
        bin.Factor = f;
        bin.MaxGrauwert = 65535;
        // The third value is the largest multiple of f that fits 16 bits, for example 64 * 1023 =
        // 65472. The maximum is set to 65535 above so that no limit hides a wrong quotient.
        for (int v : {f, 7 * f, 65535 / f * f}) {
            Plane in(2, 4, uint16_t(v));
            CI2Matrix mi = AsMatrix(in);
            Out3 o(2, 4, 0);
            // f is odd, so f % 4 alternates between phases 1 and 3.
            bin.ReconstructionCI7(&mi, &o.m1, &o.m2, &o.m3, f % 4);
            ASSERT_TRUE(PlanesEqual(Plane(2, 4, uint16_t(v)), o.p1, "blue")) << "f " << f << " v " << v;
            ASSERT_TRUE(PlanesEqual(Plane(2, 4, uint16_t(v)), o.p2, "green")) << "f " << f << " v " << v;
            ASSERT_TRUE(PlanesEqual(Plane(2, 4, uint16_t(v)), o.p3, "red")) << "f " << f << " v " << v;
        }
    }
}

// Mosaic output: every position gets h1 own - h other of its column, so a one-colour scene comes back as the
// mosaic of the input's phase; odd widths and heights are filled from the next cell and the last row pair.
TEST(BMBinning, MosaicFormsKeepThePhase) {
    const int f = 5, R = 1500, G = 900, B = 300;
    for (int phase = 0; phase < 4; ++phase)
        for (auto [rows, W] : {std::pair{6, 8}, std::pair{7, 9}}) {
            BMBinning bin;
            bin.Factor = f;
            // Blocks are 2f = 10 columns apart. For W = 9 the odd last column comes from a fifth
            // block at column 40, so 42 columns are needed. At phase 0 a red pixel holds (3 * 7500
            // + 2 * 4500) / 5 = 6300 and the pixel below it 5700; 3 * 6300 - 2 * 5700 returns
            // 7500.
            Plane binned = BinnedScene(bin, rows, 2 * f * (W / 2) + 2, f, phase, R * f, G * f, B * f);
            CI2Matrix in = AsMatrix(binned);
            Plane out(rows, W, 1);
            CI2Matrix mo = AsMatrix(out);
            bin.ReconstructionCI5(&in, &mo, phase);
            dlx::testing::RgbImage truth = dlx::testing::MakeRgb(rows, W);
            std::fill(truth.r.values.begin(), truth.r.values.end(), uint16_t(R * f));
            std::fill(truth.g.values.begin(), truth.g.values.end(), uint16_t(G * f));
            std::fill(truth.b.values.begin(), truth.b.values.end(), uint16_t(B * f));
            EXPECT_TRUE(PlanesEqual(dlx::testing::Mosaic(truth, phase), out, "CI5")) << "phase " << phase;

            // CI6 without defects is CI5; with a defect its blocks move.
            Plane out6(rows, W, 1);
            CI2Matrix m6 = AsMatrix(out6);
            SpaltenDefektVektor none;
            bin.SetRowDefect(&none);
            bin.ReconstructionCI6(&in, &m6, phase);
            EXPECT_EQ(bin.Mode, 6);
            EXPECT_TRUE(PlanesEqual(out, out6, "CI6"));

            // Reconstruction: submode 3 gives the same mosaic; 1 and 2 do too for this scene.
            for (int sub : {1, 2, 3}) {
                Plane outR(rows, W, 1);
                CI2Matrix mr = AsMatrix(outR);
                bin.Submode = sub;
                bin.Reconstruction(&in, &mr, phase);
                // Only whole 2x2 blocks are compared here, so for the 7 by 9 output the last row
                // and column are left out.
                EXPECT_TRUE(PlanesEqual(dlx::testing::Mosaic(truth, phase), outR, 0, 0, rows / 2 * 2, W / 2 * 2,
                                        "Reconstruction"))
                    << "submode " << sub << " phase " << phase;
            }
        }
}

// CI6 with defect columns: every block (and the odd last column) unmixed pairwise at the table's positions.
TEST(BMBinning, MosaicAtTablePositions) {
    const int f = 3, rows = 5, W = 9;
    const std::vector<int> cols = {6, 7, 19, 30, 31};
    Plane in = RandomPlane(rows, 60, 0, 16383, 9);
    CI2Matrix mi = AsMatrix(in);
    BMBinning bin;
    bin.Factor = f;
    SpaltenDefektVektor list;
    for (int c : cols)
        list.AddSpaltenDefekt(c, 0, 5);
    bin.SetRowDefect(&list);
    Plane out(rows, W, 1);
    CI2Matrix mo = AsMatrix(out);
    bin.ReconstructionCI6(&mi, &mo, 2);
    // The blocks lie at 0, 8, 12, 20 and 24, since the defects at 6 and 7 and at 19 move two of
    // them. The extra position serves the odd last column.
    const std::vector<long long> xs = Positions(RefTable(2 * f, cols), W / 2 + 1);
    // For f = 3 the weights are 2 and 1. The partner is always the other row of the same column,
    // so the reference does not need the phase.
    const auto unmix = [&](int own, int other) { return LimBin(2LL * own - 1LL * other, 16383); };
    for (int y = 0; y < rows; ++y) {
        const int other = y == rows - 1 ? y - 1 : (y ^ 1); // the odd last row pairs with the row above it
        for (int x = 0; x < W; ++x) {
            const long long col = xs[x / 2] + (x & 1);
            ASSERT_EQ(out.at(y, x), unmix(in.at(y, int(col)), in.at(other, int(col)))) << y << "," << x;
        }
    }
}

// Submode 2 averages the two greens of a block with truncation of each half.
TEST(BMBinning, ReconstructionSubmodes) {
    BMBinning bin;
    bin.Factor = 3; // h1 2, h 1
    // Input and output are a single block, so the expected values can be worked out by hand: 150
    // and 99 on the diagonal, and 201 for both greens.
    Plane in(2, 2);
    in.at(0, 0) = 100, in.at(0, 1) = 301, in.at(1, 0) = 50, in.at(1, 1) = 200; // c d / a b at phase 0
    CI2Matrix mi = AsMatrix(in);
    Plane out(2, 2, 9);
    CI2Matrix mo = AsMatrix(out);
    bin.Submode = 2;
    bin.Reconstruction(&mi, &mo, 0);
    const int d = 2 * 301 - 200, a = 2 * 50 - 100; // 402 and 0
    EXPECT_EQ(out.at(0, 0), 2 * 100 - 50);
    EXPECT_EQ(out.at(1, 1), 2 * 200 - 301);
    EXPECT_EQ(out.at(0, 1), d / 2 + a / 2);
    EXPECT_EQ(out.at(1, 0), d / 2 + a / 2);
    // A submode of 4 has no output form and must leave the plane as it was.
    bin.Submode = 4;
    Plane keep(2, 2, 9);
    CI2Matrix mk = AsMatrix(keep);
    bin.Reconstruction(&mi, &mk, 0);
    EXPECT_TRUE(PlanesEqual(Plane(2, 2, 9), keep));
}

// Wrong sizes, phases and factors write nothing and read nothing outside the exactly sized buffers.
TEST(BMBinning, MismatchesLeaveTheOutputsUnchanged) {
    const int f = 3, R = 4, W = 6;
    struct Input {
        const char* what;
        int rows, cols, phase, factor;
    };
    // CI2 needs (6 - 1) * 3 + 2 = 17 columns, and the first input has 16. The others have 40
    // columns, so their refusal must come from the row count, the phase or the factor.
    const Input inputs[] = {{"one column short for CI2", R, (W - 1) * f + 1, 0, f},
                            {"one row short", R - 1, 40, 0, f},
                            {"phase 4", R, 40, 4, f},
                            {"phase -1", R, 40, -1, f},
                            {"even factor", R, 40, 0, 4},
                            {"factor 1", R, 40, 0, 1}};
    for (const Input& i : inputs) {
        // The allocation ends exactly with the frame, so a memory checker can detect a read beyond
        // it.
        auto buffer = std::make_unique<uint16_t[]>(size_t(i.rows) * i.cols);
        std::fill_n(buffer.get(), size_t(i.rows) * i.cols, uint16_t(1000));
        CI2Matrix in;
        in.Init(i.rows, i.cols, buffer.get());
        BMBinning bin;
        bin.Factor = i.factor;
        // 16 columns are too few for CI2 but enough for CI7, which would rightly write its
        // outputs, so the other forms are not run on that input.
        const bool shortCi2 = i.cols < 40;
        Out3 o(R, W);
        bin.ReconstructionCI2(&in, &o.m1, &o.m2, &o.m3, i.phase);
        if (!shortCi2) {
            bin.ReconstructionCI1(&in, &o.m1, &o.m2, &o.m3, i.phase);
            bin.ReconstructionCI3(&in, &o.m1, &o.m2, &o.m3, i.phase);
            bin.ReconstructionCI4(&in, &o.m1, &o.m2, &o.m3, i.phase);
            bin.ReconstructionCI7(&in, &o.m1, &o.m2, &o.m3, i.phase);
        }
        EXPECT_TRUE(PlanesEqual(Plane(R, W, 7777), o.p1, i.what));
        EXPECT_TRUE(PlanesEqual(Plane(R, W, 7777), o.p3, i.what));
    }
    // Output planes of different sizes, an input narrower than CI7 needs, too few columns for CI5 and CI6.
    Plane in = RandomPlane(4, 5, 0, 1000, 1);
    CI2Matrix mi = AsMatrix(in);
    BMBinning bin;
    bin.Factor = 3;
    Out3 o(4, 6);
    Plane other(4, 5, 7777);
    CI2Matrix mother = AsMatrix(other);
    bin.ReconstructionCI7(&mi, &o.m1, &o.m2, &o.m3, 0);
    bin.ReconstructionCI7(&mi, &mother, &o.m2, &o.m3, 0);
    bin.ReconstructionCI2(&mi, &o.m1, &mother, &o.m3, 0);
    EXPECT_TRUE(PlanesEqual(Plane(4, 6, 7777), o.p1));
    EXPECT_TRUE(PlanesEqual(Plane(4, 6, 7777), o.p2));
    Plane mosaic(4, 2, 7777);
    CI2Matrix mm = AsMatrix(mosaic);
    Plane narrow = RandomPlane(4, 1, 0, 1000, 2);
    CI2Matrix mn = AsMatrix(narrow);
    bin.ReconstructionCI5(&mn, &mm, 0);
    bin.ReconstructionCI6(&mn, &mm, 0);
    bin.Reconstruction(&mn, &mm, 0);
    EXPECT_TRUE(PlanesEqual(Plane(4, 2, 7777), mosaic));
    bin.ReconstructionCI2(nullptr, &o.m1, &o.m2, &o.m3, 0);
    bin.ReconstructionCI5(&mi, nullptr, 0);
    // A defect table pushing the cells past the input refuses the whole call.
    SpaltenDefektVektor list;
    // With columns 2 to 39 defective, the second cell is pushed from 3 to 41, past the 17 columns
    // of the input. The first cell would still fit, but the outputs must stay untouched as a
    // whole.
    for (int c = 2; c < 40; ++c)
        list.AddSpaltenDefekt(c, 0, 1);
    bin.SetRowDefect(&list);
    Plane wide = RandomPlane(4, (6 - 1) * 3 + 2, 0, 1000, 3);
    CI2Matrix mw = AsMatrix(wide);
    bin.ReconstructionCI4(&mw, &o.m1, &o.m2, &o.m3, 0);
    EXPECT_TRUE(PlanesEqual(Plane(4, 6, 7777), o.p1));
}

// An output wider than 2221 positions gets a table that covers it; without defects CI4 is CI2.
TEST(BMBinning, WideOutputsGetAWideTable) {
    const int f = 3, R = 3, W = 3000;
    Plane in = RandomPlane(R, (W - 1) * f + 2, 0, 16383, 8);
    CI2Matrix mi = AsMatrix(in);
    BMBinning bin;
    bin.Factor = f;
    SpaltenDefektVektor none;
    bin.SetRowDefect(&none);
    Out3 o2(R, W), o4(R, W);
    bin.ReconstructionCI2(&mi, &o2.m1, &o2.m2, &o2.m3, 1);
    bin.ReconstructionCI4(&mi, &o4.m1, &o4.m2, &o4.m3, 1);
    // W cells use entries 1 to W, so index 3000 must exist; the default length ends at 2222.
    EXPECT_GE(bin.IncrementEntries(), W + 1);
    EXPECT_TRUE(PlanesEqual(o2.p1, o4.p1));
    EXPECT_TRUE(PlanesEqual(o2.p3, o4.p3));
    // Without any list the table forms run on a uniform table.
    BMBinning fresh;
    fresh.Factor = f;
    Out3 o(R, W);
    fresh.ReconstructionCI4(&mi, &o.m1, &o.m2, &o.m3, 1);
    EXPECT_TRUE(PlanesEqual(o2.p2, o.p2));
}

} // namespace
