/*
 * Tests HFFarbinterpolationD001 and D002 with the same checks, the object being chosen by MakeD
 * and run by RunD on freshly filled planes. Labelled raw frames show which raw sample lands in
 * which output cell, flat frames and flat colours check the interpolated values, and small or
 * shifted regions exercise the borders. Interpolate is expected to return 1 even when it refuses
 * the input, so the tests look at HasWorkArea and at the fill value to see whether anything was
 * done. The positions of the work area are read from the object after the run.
 */
#include "dravolinex/interpolation/HFFarbinterpolationD001.h"
#include "dravolinex/interpolation/HFFarbinterpolationD002.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>

namespace {

using dlx::testing::AsMatrix;
using dlx::testing::Plane;
using dlx::testing::Planes3;
using dlx::testing::PlanesEqual;
using dlx::testing::Region;

// D002 is handed out as a D001 pointer, so one test body can loop over both classes.
std::unique_ptr<HFFarbinterpolationD001> MakeD(bool d002, int mode) {
    if (d002)
        return std::make_unique<HFFarbinterpolationD002>(mode);
    return std::make_unique<HFFarbinterpolationD001>(mode);
}

// The planes come back with the fill value wherever nothing was written. The check for 1 doesn't
// prove that an area was processed, so callers test HasWorkArea when they need one.
Planes3 RunD(HFFarbinterpolationD001& obj, Plane& raw, CBereich_Offset region, int rows, int cols,
             uint16_t fill = 7777) {
    Planes3 out{Plane(rows, cols, fill), Plane(rows, cols, fill), Plane(rows, cols, fill)};
    CI2Matrix mr = AsMatrix(raw), r = AsMatrix(out.R), g = AsMatrix(out.G), b = AsMatrix(out.B);
    EXPECT_EQ(obj.Interpolate(&region, &mr, &r, &g, &b), 1);
    return out;
}

// Raw value that names its column and row parity.
Plane Labelled(int rows, int cols) {
    Plane p(rows, cols);
    // Row 5, column 13 gives 1013. Columns stay distinguishable up to 1000 of them; rows of the
    // same parity look alike, so a shift by two rows would go unnoticed.
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            p.at(y, x) = uint16_t(1000 * (y % 2) + x);
    return p;
}

TEST(HighFrameD, ModeTenReadsRedGreenGreenRedAlongRowY) {
    for (bool d002 : {false, true}) {
        auto obj = MakeD(d002, 10);
        Plane raw = Labelled(24, 100);
        Planes3 out = RunD(*obj, raw, Region(0, 0, 23, 99, 0), 48, 40);
        ASSERT_TRUE(obj->HasWorkArea());
        const int fr = obj->RawFirstRow(), fc = obj->RawFirstColumn(), fy = obj->OutFirstRow(),
                  fx = obj->OutFirstColumn();
        // The region starts at 0, 0, so the output start is the raw start scaled: two rows per raw
        // row and four columns per ten raw columns.
        EXPECT_EQ(fy, 2 * fr);
        EXPECT_EQ(fx, 4 * fc / 10);
        EXPECT_EQ(obj->OutRows(), 2 * obj->RawRows());
        EXPECT_EQ(obj->OutColumns(), 4 * obj->RawColumns() / 10);
        // The last band of four output rows is left out, because it gets no red or blue.
        for (int k = 0; 4 * k < obj->OutRows() - 4; ++k)
            for (int j = 0; 4 * j + 4 <= obj->OutColumns(); ++j) {
                // One step of k is a raw row pair, one step of j a group of ten: k = 1, j = 2
                // links raw (fr + 2, fc + 20) to output (fy + 4, fx + 8).
                const int r = fr + 2 * k, c = fc + 10 * j, y = fy + 4 * k, x = fx + 4 * j;
                // Offsets 0 and 8 have the parity of red, 3 and 5 that of green. Half a group is
                // 5, an odd number, which swaps the colours in the second half.
                EXPECT_EQ(out.R.at(y, x), raw.at(r, c));
                EXPECT_EQ(out.G.at(y, x + 1), raw.at(r, c + 3));
                EXPECT_EQ(out.G.at(y, x + 2), raw.at(r, c + 5));
                EXPECT_EQ(out.R.at(y, x + 3), raw.at(r, c + 8));
                EXPECT_EQ(out.G.at(y + 2, x), raw.at(r + 1, c));
                EXPECT_EQ(out.B.at(y + 2, x + 1), raw.at(r + 1, c + 3));
                EXPECT_EQ(out.B.at(y + 2, x + 2), raw.at(r + 1, c + 5));
                EXPECT_EQ(out.G.at(y + 2, x + 3), raw.at(r + 1, c + 8));
            }
    }
}

// Half a group is 6 here, so the second half starts on the same colour as the first: offsets 0, 3,
// 6 and 9 read red, green, red, green.
TEST(HighFrameD, EvenHalfGroupGivesTheRegularOrder) {
    auto obj = MakeD(false, 12);
    Plane raw = Labelled(24, 120);
    Planes3 out = RunD(*obj, raw, Region(0, 0, 23, 119, 0), 48, 40);
    ASSERT_TRUE(obj->HasWorkArea());
    const int r = obj->RawFirstRow(), c = obj->RawFirstColumn(), y = obj->OutFirstRow(), x = obj->OutFirstColumn();
    EXPECT_EQ(out.R.at(y, x), raw.at(r, c));
    EXPECT_EQ(out.G.at(y, x + 1), raw.at(r, c + 3));
    EXPECT_EQ(out.R.at(y, x + 2), raw.at(r, c + 6));
    EXPECT_EQ(out.G.at(y, x + 3), raw.at(r, c + 9));
    EXPECT_EQ(out.B.at(y + 2, x + 1), raw.at(r + 1, c + 3));
    EXPECT_EQ(out.B.at(y + 2, x + 3), raw.at(r + 1, c + 9));
}

TEST(HighFrameD, FlatFrameGivesFlatPlanes) {
    for (bool d002 : {false, true})
        for (int M : {10, 12}) {
            auto obj = MakeD(d002, M);
            Plane raw(30, 12 * M, 3210);
            // The planes are prefilled with the frame's own value, so cells outside the work area
            // pass as well and only a wrong written value fails.
            Planes3 out = RunD(*obj, raw, Region(0, 0, 29, 12 * M - 1, 0), 60, 48, 3210);
            for (const Plane* p : {&out.R, &out.G, &out.B})
                for (uint16_t v : p->values)
                    ASSERT_EQ(v, 3210) << d002 << " " << M;
        }
}

// Red at the greens of row y + 2 and blue at the greens of row y follow the colour-difference rule.
TEST(HighFrameD, ColourDifferencesOnPerColourFlatPlanes) {
    // With flat colours the differences are constant, red minus green -200 and blue minus green
    // -300, so interpolation must return exactly 300 and 200.
    dlx::testing::RgbImage img{Plane(30, 120, 300), Plane(30, 120, 500), Plane(30, 120, 200)};
    Plane raw = dlx::testing::Mosaic(img, 0);
    for (bool d002 : {false, true}) {
        auto obj = MakeD(d002, 10);
        Planes3 out = RunD(*obj, raw, Region(0, 0, 29, 119, 0), 60, 48);
        // Skips the first band of four rows; y1 is the first row of the last band. The columns
        // leave out the last four in the same way.
        const int y0 = obj->OutFirstRow() + 4, y1 = obj->OutFirstRow() + obj->OutRows() - 4;
        const int x0 = obj->OutFirstColumn(), x1 = x0 + obj->OutColumns() - 4;
        EXPECT_TRUE(PlanesEqual(Plane(60, 48, 500), out.G, y0, x0, y1, x1, "G"));
        // The last band gets no red or blue; red at the blues above it reads the last band's unwritten red.
        EXPECT_TRUE(PlanesEqual(Plane(60, 48, 300), out.R, y0, x0, y1 - 3, x1, "R"));
        EXPECT_TRUE(PlanesEqual(Plane(60, 48, 200), out.B, y0, x0, y1 - 1, x1, "B"));
        // The fill value is still there, which fixes that the last band stays without red.
        EXPECT_EQ(out.R.at(y1, x0), 7777);
    }
}

TEST(HighFrameD, NothingOutsideTheMatricesIsTouched) {
    struct Place {
        int r0, c0, r1, c1, outRows, outCols;
    };
    // Output widths of 2 modulo 4 leave half a group in the last cell.
    const Place places[] = {{0, 0, -1, -1, 60, 60}, {2, 2, -1, -1, 60, 60},    {0, 0, -1, -1, 8, 6},
                            {3, 5, -1, -1, 12, 10}, {0, 0, -1, -1, 29, 9},     {4, 1, 15, -1, 50, 14},
                            {9, 9, -1, -1, 4, 2},   {-3, -9, 300, 900, 60, 60}};
    std::mt19937 rng(5);
    for (bool d002 : {false, true})
        for (int M : {4, 8, 10, 12, 16})
            for (int phase = 0; phase < 4; ++phase)
                for (const Place& p : places) {
                    const int rows = 22, W = 5 * M + 3;
                    Plane raw(rows, W);
                    for (auto& v : raw.values)
                        v = uint16_t(rng());
                    auto obj = MakeD(d002, M);
                    // The planes are not compared. Only the return value is checked, so a stray
                    // access shows up as a crash or under a memory checker such as ASan.
                    RunD(*obj, raw, Region(p.r0, p.c0, p.r1 < 0 ? rows - 1 : p.r1, p.c1 < 0 ? W - 1 : p.c1, phase),
                         p.outRows, p.outCols);
                }
}

TEST(HighFrameD, RefusedInputLeavesEveryPlaneUnchanged) {
    Plane raw = Labelled(30, 120);
    CI2Matrix mraw = AsMatrix(raw), empty;
    for (bool d002 : {false, true}) {
        // Zero, a group of two, an odd group and a negative one; the accepted modes in these tests
        // are even and at least 4.
        for (int mode : {0, 2, 5, -10}) {
            auto obj = MakeD(d002, mode);
            Planes3 out = RunD(*obj, raw, Region(0, 0, 29, 119, 0), 60, 60);
            EXPECT_FALSE(obj->HasWorkArea());
            for (const Plane* p : {&out.R, &out.G, &out.B})
                EXPECT_TRUE(PlanesEqual(Plane(60, 60, 7777), *p));
        }
        auto obj = MakeD(d002, 10);
        // Blue is one row shorter than the other planes, which alone has to make the call refuse.
        Plane r(60, 60, 9), g(60, 60, 9), b(59, 60, 9);
        CI2Matrix mr = AsMatrix(r), mg = AsMatrix(g), mb = AsMatrix(b);
        CBereich_Offset region = Region(0, 0, 29, 119, 0);
        obj->Interpolate(&region, &mraw, &mr, &mg, &mb);
        EXPECT_FALSE(obj->HasWorkArea());
        // Red is passed for blue from here on, so the plane sizes agree and each call has just its
        // own reason to be refused.
        obj->Interpolate(&region, &empty, &mr, &mg, &mr);
        EXPECT_FALSE(obj->HasWorkArea());
        obj->Interpolate(nullptr, &mraw, &mr, &mg, &mr);
        EXPECT_FALSE(obj->HasWorkArea());
        // Nine columns, fewer than one group of ten.
        CBereich_Offset narrow = Region(4, 20, 20, 28, 0);
        obj->Interpolate(&narrow, &mraw, &mr, &mg, &mr);
        EXPECT_FALSE(obj->HasWorkArea());
        EXPECT_TRUE(PlanesEqual(Plane(60, 60, 9), r));
        EXPECT_TRUE(PlanesEqual(Plane(60, 60, 9), g));
        EXPECT_TRUE(PlanesEqual(Plane(59, 60, 9), b));
        EXPECT_EQ(obj->GetMaxRand(), 6);
    }
}

} // namespace
