/*
 * Tests two classes fixed to groups of twelve raw columns. HFFarbinterpolation001 is compared with
 * Fixed12Reference, which recomputes each output cell of two by two pixels and notes accesses
 * outside the planes. HFFarbinterpolation007 is compared with HFFarbinterpolationB001 in mode 12,
 * on regions where both choose the same work area. The remaining tests cover the choice of the
 * first column, flat frames, regions at the frame's edges and refused input. Interpolate is
 * expected to return 1 in these refused cases too, so HasWorkArea decides whether a result exists.
 */
#include "dravolinex/interpolation/HFFarbinterpolation001.h"
#include "dravolinex/interpolation/HFFarbinterpolation007.h"
#include "dravolinex/interpolation/HFFarbinterpolationA001.h"
#include "dravolinex/interpolation/HFFarbinterpolationB001.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using dlx::testing::AsMatrix;
using dlx::testing::Plane;
using dlx::testing::Planes3;
using dlx::testing::PlanesEqual;
using dlx::testing::RandomRaw;
using dlx::testing::Region;

// A template, so that each class is called through its own type. Cells that are not written keep
// the fill value, which lets whole planes be compared.
template <class V>
Planes3 RunFixed12(V& obj, Plane& raw, CBereich_Offset region, int rows, int cols, uint16_t fill = 7777) {
    Planes3 out{Plane(rows, cols, fill), Plane(rows, cols, fill), Plane(rows, cols, fill)};
    CI2Matrix mr = AsMatrix(raw), r = AsMatrix(out.R), g = AsMatrix(out.G), b = AsMatrix(out.B);
    EXPECT_EQ(obj.Interpolate(&region, &mr, &r, &g, &b), 1);
    return out;
}

// The window steps of the narrow mode-12 class, cell by cell with checked accesses: window columns c-3, c, c+3,
// c+6 in rows r-1 .. r+2.
struct Fixed12Reference {
    const Plane& raw;
    Plane &R, &G, &B;
    // Set by w and put instead of failing at once; the test reads it after the last cell, so one
    // flag covers the whole area.
    bool outside = false;

    int64_t w(int r, int c) {
        // The comma expression sets the flag and returns 0, so the cell can be finished without
        // touching memory outside the frame.
        if (r < 0 || c < 0 || r >= raw.rows || c >= raw.columns)
            return outside = true, 0;
        return raw.at(r, c);
    }
    void put(Plane& p, int y, int x, int64_t v) {
        if (y < 0 || x < 0 || y >= p.rows || x >= p.columns) {
            outside = true;
            return;
        }
        p.at(y, x) = uint16_t(v);
    }
    // Averages along the direction with the smaller difference, so as not to mix values across an
    // edge. With 100 and 104 vertically, 50 and 90 horizontally, the result is 102; equal
    // differences use all four values.
    static int64_t edge(int64_t u, int64_t d, int64_t l, int64_t r) {
        const int64_t dv = std::llabs(d - u), dh = std::llabs(r - l);
        return dv < dh ? (u + d) / 2 : dh < dv ? (l + r) / 2 : (u + d + l + r) / 4;
    }
    // The same choice for two diagonals, each passed as a pair of opposite corners.
    static int64_t pair(int64_t a1, int64_t a2, int64_t b1, int64_t b2) {
        const int64_t da = std::llabs(a1 - a2), db = std::llabs(b1 - b2);
        return da < db ? (a1 + a2) / 2 : db < da ? (b1 + b2) / 2 : (a1 + a2 + b1 + b2) / 4;
    }
    // Shifting by 3 changes the column parity and by 6 keeps it, so L and Rt see one colour of a
    // row, Cn and F the other. Row r has red at c and green at c + 3, row r + 1 has green and
    // blue.
    void cell(int r, int c, int y, int x) {
        auto L = [&](int d) { return w(r + d, c - 3); };
        auto Cn = [&](int d) { return w(r + d, c); };
        auto Rt = [&](int d) { return w(r + d, c + 3); };
        auto F = [&](int d) { return w(r + d, c + 6); };
        // The four measured values go in unchanged, one for each pixel of the cell.
        put(R, y, x, Cn(0));
        put(G, y, x + 1, Rt(0));
        put(G, y + 1, x, Cn(1));
        put(B, y + 1, x + 1, Rt(1));
        // Green at the red pixel comes from its four green neighbours; the next line does the same
        // around the blue pixel at c + 3.
        put(G, y, x, edge(Cn(-1), Cn(1), L(0), Rt(0)));
        put(G, y + 1, x + 1, edge(Rt(0), Rt(2), Cn(1), F(1)));
        // At the green pixels red and blue have two neighbours of their colour, in the row or in
        // the column, so a plain mean is enough.
        put(R, y, x + 1, (Cn(0) + F(0)) / 2);
        put(R, y + 1, x, (Cn(0) + Cn(2)) / 2);
        put(B, y, x + 1, (Rt(1) + Rt(-1)) / 2);
        put(B, y + 1, x, (Rt(1) + L(1)) / 2);
        // At the blue pixel red lies on the diagonals only, and at the red pixel blue does, hence
        // the choice between two pairs.
        put(R, y + 1, x + 1, pair(Cn(0), F(2), Cn(2), F(0)));
        put(B, y, x, pair(Rt(1), L(-1), L(1), Rt(-1)));
    }
};

class HighFrame001AgainstReference : public ::testing::TestWithParam<int> {};

TEST_P(HighFrame001AgainstReference, EqualsTheWindowSteps) {
    const int phase = GetParam();
    const int rows = 17, W = 12 * 7 + 5;
    Plane raw = RandomRaw(rows, W, phase == 3 ? 65535 : 16383, unsigned(40 + phase));
    const CBereich_Offset region =
        phase % 2 ? Region(1, 2, rows - 1, W - 1, phase) : Region(0, 0, rows - 1, W - 1, phase);
    HFFarbinterpolation001 obj;
    Planes3 got = RunFixed12(obj, raw, region, rows + 3, 2 * W / 12 + 5);
    ASSERT_TRUE(obj.HasWorkArea());
    // Work area by the rule: rows from 2 to two rows above the last, columns from at least 3 in whole groups.
    const int fr = obj.RawFirstRow(), fc = obj.RawFirstColumn();
    // The window reaches one row up, two rows down and three columns to the left, so these limits
    // keep it inside the frame.
    EXPECT_GE(fr, 2);
    EXPECT_GE(fc, 3);
    EXPECT_LE(fr + obj.RawRows(), rows - 2);
    EXPECT_LT(fc + obj.RawColumns(), W);
    EXPECT_EQ(obj.RawColumns() % 12, 0);
    // Rows map one to one, while twelve raw columns give two output columns, hence the division by
    // 6.
    EXPECT_EQ(obj.OutFirstRow(), fr - region.firstRow);
    EXPECT_EQ(obj.OutFirstColumn(), (fc - region.firstColumn) / 6);
    EXPECT_EQ(obj.OutColumns(), obj.RawColumns() / 6);

    Planes3 want{Plane(rows + 3, 2 * W / 12 + 5, 7777), Plane(rows + 3, 2 * W / 12 + 5, 7777),
                 Plane(rows + 3, 2 * W / 12 + 5, 7777)};
    Fixed12Reference ref{raw, want.R, want.G, want.B};
    // The reference takes its area from the object, so a wrongly chosen area is caught only by the
    // checks above and the outside flag.
    for (int r = fr, y = obj.OutFirstRow(); r < fr + obj.RawRows(); r += 2, y += 2)
        for (int c = fc, x = obj.OutFirstColumn(); c < fc + obj.RawColumns(); c += 12, x += 2)
            ref.cell(r, c, y, x);
    ASSERT_FALSE(ref.outside);
    EXPECT_TRUE(PlanesEqual(want.R, got.R, "R"));
    EXPECT_TRUE(PlanesEqual(want.G, got.G, "G"));
    EXPECT_TRUE(PlanesEqual(want.B, got.B, "B"));
}

INSTANTIATE_TEST_SUITE_P(Phases, HighFrame001AgainstReference, ::testing::Values(0, 1, 2, 3));

TEST(HighFrameFixed12, FirstColumnIsRaisedPastTwo) {
    Plane raw = RandomRaw(20, 100, 16383, 1);
    Plane R(30, 30), G(30, 30), B(30, 30);
    CI2Matrix mraw = AsMatrix(raw), mr = AsMatrix(R), mg = AsMatrix(G), mb = AsMatrix(B);
    HFFarbinterpolation001 hf;
    HFFarbinterpolationA001 a(12);
    HFFarbinterpolation007 hf7;
    CBereich_Offset at2 = Region(0, 2, 19, 99, 0), at0 = Region(0, 0, 19, 99, 0);
    hf.Interpolate(&at2, &mraw, &mr, &mg, &mb);
    a.Interpolate(&at2, &mraw, &mr, &mg, &mb);
    hf7.Interpolate(&at2, &mraw, &mr, &mg, &mb);
    // Column 2 would make the window read column -1. The start moves on by a whole group, 2 + 12 =
    // 14, while A001 accepts 2. From column 0 both go to 12.
    EXPECT_EQ(hf.RawFirstColumn(), 14);
    EXPECT_EQ(hf7.RawFirstColumn(), 14);
    EXPECT_EQ(a.RawFirstColumn(), 2);
    hf.Interpolate(&at0, &mraw, &mr, &mg, &mb);
    a.Interpolate(&at0, &mraw, &mr, &mg, &mb);
    EXPECT_EQ(hf.RawFirstColumn(), 12);
    EXPECT_EQ(a.RawFirstColumn(), 12);
    EXPECT_EQ(hf.RawFirstRow(), 2);
    EXPECT_EQ(hf.GetMaxRand(), 8);
    EXPECT_EQ(hf7.GetMaxRand(), 10);
}

class HighFrame007EqualsB001 : public ::testing::TestWithParam<int> {};

TEST_P(HighFrame007EqualsB001, WhereBothFit) {
    const int phase = GetParam();
    const int rows = 23, W = 12 * 8 + 7;
    Plane raw = RandomRaw(rows, W, 16383, unsigned(70 + phase));
    // Both regions start at column 3 or later, because 007 skips a start at column 2 and the two
    // work areas are expected to be the same here.
    for (const CBereich_Offset region : {Region(0, 3, rows - 1, W - 1, phase), Region(2, 5, rows - 4, W - 14, phase)}) {
        // Leaves room for two output rows per raw row and four output columns per twelve raw
        // columns, with some cells to spare that must keep the fill value.
        const int outRows = 2 * rows + 2, OC = W / 3 + 4;
        HFFarbinterpolation007 hf7;
        HFFarbinterpolationB001 b(12);
        Planes3 got = RunFixed12(hf7, raw, region, outRows, OC);
        Planes3 want = RunFixed12(b, raw, region, outRows, OC);
        ASSERT_TRUE(hf7.HasWorkArea());
        ASSERT_TRUE(b.HasWorkArea());
        EXPECT_EQ(hf7.RawFirstColumn(), b.RawFirstColumn());
        EXPECT_EQ(hf7.OutColumns(), b.OutColumns());
        EXPECT_EQ(hf7.OutRows(), b.OutRows());
        EXPECT_TRUE(PlanesEqual(want.R, got.R, "R"));
        EXPECT_TRUE(PlanesEqual(want.G, got.G, "G"));
        EXPECT_TRUE(PlanesEqual(want.B, got.B, "B"));
    }
    // Output taken from R: a narrower G refuses, R narrower than G clips the columns to R.
    HFFarbinterpolation007 hf7;
    Plane r(60, 20, 1), g(60, 40, 1), bb(60, 40, 1);
    CI2Matrix mraw = AsMatrix(raw), mr = AsMatrix(r), mg = AsMatrix(g), mb = AsMatrix(bb);
    CBereich_Offset whole = Region(0, 3, rows - 1, W - 1, phase);
    hf7.Interpolate(&whole, &mraw, &mr, &mg, &mb);
    ASSERT_TRUE(hf7.HasWorkArea());
    EXPECT_LE(hf7.OutFirstColumn() + hf7.OutColumns(), 20);
    // The red and green matrices change places, which makes green the narrower one.
    hf7.Interpolate(&whole, &mraw, &mg, &mr, &mb);
    EXPECT_FALSE(hf7.HasWorkArea());
}

INSTANTIATE_TEST_SUITE_P(Phases, HighFrame007EqualsB001, ::testing::Values(0, 1, 2, 3));

TEST(HighFrameFixed12, FlatFramesAndEdges) {
    Plane flat(30, 150, 2345);
    HFFarbinterpolation001 hf;
    HFFarbinterpolation007 hf7;
    // Prefilled with 2345, so only a wrong written value can fail.
    Planes3 n = RunFixed12(hf, flat, Region(0, 0, 29, 149, 0), 30, 26, 2345);
    Planes3 d = RunFixed12(hf7, flat, Region(0, 0, 29, 149, 0), 60, 52, 2345);
    for (const Planes3* p : {&n, &d})
        for (const Plane* q : {&p->R, &p->G, &p->B})
            for (uint16_t v : q->values)
                ASSERT_EQ(v, 2345);

    // Regions at every corner and edge of the raw and output matrices, outputs smaller than the work area, on
    // buffers of exactly the planes' size (ASan checks every access).
    struct Place {
        int r0, c0, r1, c1, outRows, outCols;
    };
    const Place places[] = {{0, 0, -1, -1, 40, 40}, {2, 2, -1, -1, 40, 40},    {0, 0, -1, -1, 6, 4},
                            {3, 5, -1, -1, 11, 5},  {-4, -9, 90, 400, 40, 40}, {20, 80, -1, -1, 40, 40},
                            {0, 60, -1, -1, 2, 2},  {7, 0, 9, -1, 9, 3}};
    for (int phase = 0; phase < 4; ++phase)
        for (const Place& p : places) {
            const int rows = 24, W = 12 * 9 + 1;
            Plane raw = RandomRaw(rows, W, 65535, unsigned(phase + 3));
            // Negative ends in the table stand for the last raw row or column.
            const CBereich_Offset reg = Region(p.r0, p.c0, p.r1 < 0 ? rows - 1 : p.r1, p.c1 < 0 ? W - 1 : p.c1, phase);
            HFFarbinterpolation001 a;
            HFFarbinterpolation007 b;
            RunFixed12(b, raw, reg, p.outRows, p.outCols);
            // Written out rather than run through RunFixed12, whose matrices are gone when it
            // returns. RandSpiegelung gets no matrix as an argument, so the ones from Interpolate
            // are kept alive until after it.
            Plane r(p.outRows, p.outCols), g(p.outRows, p.outCols), bl(p.outRows, p.outCols);
            CI2Matrix mraw = AsMatrix(raw), mr = AsMatrix(r), mg = AsMatrix(g), mb = AsMatrix(bl);
            CBereich_Offset area = reg;
            a.Interpolate(&area, &mraw, &mr, &mg, &mb);
            a.RandSpiegelung(1, 1, 1, 1);
        }
}

TEST(HighFrameFixed12, RefusedInputLeavesEveryPlaneUnchanged) {
    Plane raw = RandomRaw(30, 120, 16383, 3);
    CI2Matrix mraw = AsMatrix(raw), empty;
    Plane r(60, 60, 9), g(60, 60, 9), b(60, 59, 9);
    CI2Matrix mr = AsMatrix(r), mg = AsMatrix(g), mb = AsMatrix(b);
    // The thin region has seven columns, fewer than one group of twelve.
    CBereich_Offset region = Region(0, 0, 29, 119, 0), thin = Region(4, 24, 5, 30, 0);
    HFFarbinterpolation001 hf;
    HFFarbinterpolation007 hf7;
    // The list needs one common element type, hence the casts to the base class.
    for (HFFarbinterpolation000* obj :
         {static_cast<HFFarbinterpolation000*>(&hf), static_cast<HFFarbinterpolation000*>(&hf7)}) {
        // Interpolate is called on the concrete object, found by comparing addresses; the base
        // pointer serves for HasWorkArea.
        auto run = [&](CBereich_Offset* reg, CI2Matrix* rawM, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) {
            return obj == &hf ? hf.Interpolate(reg, rawM, R, G, B) : hf7.Interpolate(reg, rawM, R, G, B);
        };
        EXPECT_EQ(run(&region, &mraw, &mr, &mg, &mb), 1); // B narrower than R
        EXPECT_FALSE(obj->HasWorkArea());
        // Red replaces the narrower blue from here on, so that each call has a single reason to be
        // refused.
        EXPECT_EQ(run(&region, &empty, &mr, &mg, &mr), 1);
        EXPECT_EQ(run(nullptr, &mraw, &mr, &mg, &mr), 1);
        EXPECT_EQ(run(&region, &mraw, &mr, nullptr, &mr), 1);
        EXPECT_EQ(run(&thin, &mraw, &mr, &mg, &mr), 1);
        EXPECT_FALSE(obj->HasWorkArea());
    }
    EXPECT_TRUE(PlanesEqual(Plane(60, 60, 9), r));
    EXPECT_TRUE(PlanesEqual(Plane(60, 60, 9), g));
    EXPECT_TRUE(PlanesEqual(Plane(60, 59, 9), b));
}

} // namespace
