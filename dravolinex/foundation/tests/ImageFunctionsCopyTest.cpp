/*
 * Tests the functions that move pixels between planes: whole copies, depth conversion,
 * transposition, window copies, border handling and subsampling. The expected pixels come from
 * index formulas or from a copy made beforehand, since several functions work in place. Planes are
 * often prefilled with a marker value, so that pixels outside the addressed region can be shown to
 * stay as they were. Refusal cases use windows just past an edge, and some use INT_MAX.
 */
#include "PlaneTestUtil.h"
#include "dravolinex/foundation/ImageFunctions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace {

using dlxtest::FirstMismatch;
using dlxtest::MakePlane;
using dlxtest::Pixels;
using dlxtest::RandomPlane;

TEST(ImageCopyTest, SchnelleBildCopyBothDepths) {
    auto s = RandomPlane(17, 9, 3);
    auto t = MakePlane(17, 9);
    EXPECT_EQ(SchnelleBildCopy(s.get(), t.get()), 0);
    EXPECT_EQ(Pixels(t.get()), Pixels(s.get()));
    EXPECT_EQ(SchnelleBildCopy(s.get(), s.get()), 0); // one buffer: nothing to do
    auto wrong = MakePlane(9, 17);
    EXPECT_EQ(SchnelleBildCopy(s.get(), wrong.get()), -1);

    // The 8-bit overload follows the same rules; 4 x 3 has as many pixels as 3 x 4 and must still
    // be refused.
    dlx::Plane8 a(3, 4), b(3, 4), c(4, 3);
    for (int i = 0; i < 12; ++i)
        a->data[i] = uint8_t(i * 20);
    EXPECT_EQ(SchnelleBildCopy(a.get(), b.get()), 0);
    EXPECT_EQ(b->data[11], 220);
    EXPECT_EQ(SchnelleBildCopy(a.get(), c.get()), -1);
}

TEST(ImageCopyTest, ConvertWidensAndClampsAt255) {
    auto wide = MakePlane(1, 5, {0, 254, 255, 256, 65535});
    dlx::Plane8 narrow(1, 5);
    EXPECT_EQ(Convert(wide.get(), narrow.get()), 0);
    // Values above 255 saturate; plain truncation would turn 256 into 0.
    const uint8_t want[] = {0, 254, 255, 255, 255};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(narrow->data[i], want[i]) << i;
    auto back = MakePlane(1, 5);
    EXPECT_EQ(Convert(narrow.get(), back.get()), 0);
    // Widening cannot bring back what was clamped: 256 and 65535 return as 255.
    EXPECT_EQ(Pixels(back.get()), (std::vector<uint16_t>{0, 254, 255, 255, 255}));
    dlx::Plane8 small(1, 4);
    EXPECT_EQ(Convert(wide.get(), small.get()), -1);
    EXPECT_EQ(Convert(small.get(), wide.get()), -1);
}

TEST(ImageCopyTest, BildSpiegelungTransposes) {
    auto s = MakePlane(2, 3, {1, 2, 3, 4, 5, 6});
    auto t = MakePlane(3, 2);
    EXPECT_EQ(BildSpiegelung(s.get(), t.get()), 0);
    // The rows 1 2 3 and 4 5 6 become columns, so the target needs the source's sizes exchanged.
    EXPECT_EQ(Pixels(t.get()), (std::vector<uint16_t>{1, 4, 2, 5, 3, 6}));
    auto same = MakePlane(2, 3);
    EXPECT_EQ(BildSpiegelung(s.get(), same.get()), -1);
    EXPECT_EQ(BildSpiegelung(s.get(), s.get()), -1); // not square: cannot be its own target

    // Larger than the tile, odd sizes, against the definition.
    auto big = RandomPlane(70, 45, 8);
    auto bigT = MakePlane(45, 70);
    ASSERT_EQ(BildSpiegelung(big.get(), bigT.get()), 0);
    std::vector<uint16_t> want(45 * 70);
    for (int r = 0; r < 70; ++r)
        for (int c = 0; c < 45; ++c)
            want[c * 70 + r] = big->data[r * 45 + c];
    EXPECT_EQ(FirstMismatch(bigT.get(), want), "");

    auto sq = RandomPlane(37, 37, 9);
    // Computed before the call, because the square plane is transposed onto itself.
    std::vector<uint16_t> sqWant(37 * 37);
    for (int r = 0; r < 37; ++r)
        for (int c = 0; c < 37; ++c)
            sqWant[c * 37 + r] = sq->data[r * 37 + c];
    ASSERT_EQ(BildSpiegelung(sq.get(), sq.get()), 0);
    EXPECT_EQ(FirstMismatch(sq.get(), sqWant), "");
}

TEST(ImageCopyTest, BVA_CopyMatrixWindowOfTargetSize) {
    auto s = RandomPlane(10, 12, 4);
    auto t = MakePlane(3, 4);
    CBereich area;
    // The arguments run first column, first row, last column, last row, so the column comes before
    // the row.
    area.Init(5, 6, 0, 0); // only first row 6 and first column 5 matter
    ASSERT_EQ(BVA_CopyMatrix(&area, s.get(), t.get()), 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(t->data[r * 4 + c], s->data[(6 + r) * 12 + 5 + c]);
    // Windows reaching outside the source are refused and copy nothing.
    const auto before = Pixels(t.get());
    // Pairs of first row and first column. The 3 x 4 window fits the 10 x 12 source up to row 7
    // and column 8, so 8 and 9 are each one too far; adding the window height to INT_MAX would
    // overflow an int.
    const int bad[][2] = {{-1, 0}, {0, -1}, {8, 0}, {0, 9}, {INT_MAX, 0}};
    for (auto [row, col] : bad) {
        area.Init(col, row, 0, 0);
        EXPECT_EQ(BVA_CopyMatrix(&area, s.get(), t.get()), -1) << row << "," << col;
    }
    EXPECT_EQ(Pixels(t.get()), before);
    area.Init(8, 7, 0, 0); // last fitting corner
    EXPECT_EQ(BVA_CopyMatrix(&area, s.get(), t.get()), 0);
}

// The area is given column first with inclusive last values, the target point row first. The field
// want is the return code; any value but 0 also means that the target must stay untouched.
struct PointCopyCase {
    const char* name;
    int firstCol, firstRow, lastCol, lastRow, pointRow, pointCol;
    int want;
};

TEST(ImageCopyTest, BVA_CopyMatrixAtPointChecksEveryBound) {
    // Source 10 x 12, target 6 x 7.
    const PointCopyCase cases[] = {
        {"fits", 2, 3, 5, 6, 1, 2, 0},
        {"fits exactly at the far corner", 9, 6, 11, 9, 2, 4, 0},
        {"negative first row", 2, -1, 5, 6, 0, 0, -1},
        {"negative first column", -1, 3, 5, 6, 0, 0, -1},
        {"negative point row", 2, 3, 5, 6, -1, 0, -1},
        {"negative point column", 2, 3, 5, 6, 0, -1, -1},
        {"empty rows", 2, 3, 5, 2, 0, 0, -1},
        {"empty columns", 2, 3, 1, 6, 0, 0, -1},
        {"beyond source columns", 2, 3, 12, 4, 0, 0, -1},
        {"beyond source rows", 2, 3, 3, 10, 0, 0, -1},
        {"beyond target columns", 2, 3, 5, 6, 0, 4, -1},
        {"beyond target rows", 2, 3, 5, 6, 3, 0, -1},
        {"huge last column", 0, 0, INT_MAX, 0, 0, 0, -1},
    };
    auto s = RandomPlane(10, 12, 6);
    // In the far corner case the area covers 4 rows and 3 columns; placed at row 2, column 4 it
    // ends at row 5, column 6, the last pixel of the 6 x 7 target.
    for (const auto& c : cases) {
        auto t = dlxtest::FilledPlane(6, 7, 77);
        CBereich area;
        area.Init(c.firstCol, c.firstRow, c.lastCol, c.lastRow);
        CPunkt p{c.pointRow, c.pointCol};
        EXPECT_EQ(BVA_CopyMatrix(&area, s.get(), &p, t.get()), c.want) << c.name;
        for (int r = 0; r < 6; ++r)
            for (int col = 0; col < 7; ++col) {
                // Testing want first makes a refused case expect 77 everywhere, and it keeps the
                // sum with INT_MAX from being evaluated.
                const bool inside = c.want == 0 && r >= c.pointRow && r < c.pointRow + c.lastRow - c.firstRow + 1 &&
                                    col >= c.pointCol && col < c.pointCol + c.lastCol - c.firstCol + 1;
                const int want =
                    inside ? s->data[(c.firstRow + r - c.pointRow) * 12 + c.firstCol + col - c.pointCol] : 77;
                ASSERT_EQ(t->data[r * 7 + col], want) << c.name << " at " << r << "," << col;
            }
    }
}

TEST(ImageBorderTest, BVA_RandSpiegelungMirrorsAroundTheArea) {
    auto p = RandomPlane(10, 10, 12);
    // The mirroring works in place, so the original pixels are kept here for computing the
    // expected ones.
    auto ref = MakePlane(10, 10);
    SchnelleBildCopy(p.get(), ref.get());
    CBereich area;
    area.Init(2, 2, 7, 7);
    ASSERT_EQ(BVA_RandSpiegelung(&area, p.get()), 0);
    // Rows first, then columns over every row: outer pixel (r, c) comes from the mirrored (r', c').
    auto m = [](int i) { return i < 2 ? 3 - i : (i > 7 ? 15 - i : i); };
    std::vector<uint16_t> want(100);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c)
            want[r * 10 + c] = ref->data[m(r) * 10 + m(c)];
    EXPECT_EQ(FirstMismatch(p.get(), want), "");
    // These lines pin the fold itself: the edge line is repeated, so row 1 takes row 2 and row 0
    // takes row 3.
    EXPECT_EQ(m(1), 2);
    EXPECT_EQ(m(0), 3);
    EXPECT_EQ(m(8), 7);
    EXPECT_EQ(m(9), 6);

    // Areas that miss the centre are refused without writing.
    const auto before = Pixels(p.get());
    // Each area has one bound on the wrong side of the centre: a first column or row of 6, or a
    // last column or row of 4, in a 10 x 10 plane.
    const int bad[][4] = {{6, 2, 7, 7}, {2, 6, 7, 7}, {2, 2, 4, 7}, {2, 2, 7, 4}};
    for (auto& b : bad) {
        area.Init(b[0], b[1], b[2], b[3]);
        EXPECT_EQ(BVA_RandSpiegelung(&area, p.get()), -1);
    }
    EXPECT_EQ(Pixels(p.get()), before);

    // Odd sizes and areas reaching past the plane stay inside it.
    auto odd = RandomPlane(11, 7, 13);
    // On 11 x 7 the area begins exactly at row 5, column 3, and the second one ends there; both
    // still count as containing the centre.
    area.Init(3, 5, 100, 100);
    EXPECT_EQ(BVA_RandSpiegelung(&area, odd.get()), 0);
    area.Init(-4, -4, 3, 5);
    EXPECT_EQ(BVA_RandSpiegelung(&area, odd.get()), 0);
}

TEST(ImageBorderTest, SetMatrixRandFillsOutsideInAllThreePlanes) {
    auto a = dlxtest::FilledPlane(6, 5, 9), b = dlxtest::FilledPlane(6, 5, 9), c = dlxtest::FilledPlane(6, 5, 9);
    CBereich area;
    area.Init(1, 2, 3, 4); // rows 2..4, columns 1..3
    ASSERT_EQ(SetMatrixRand(&area, -3, a.get(), b.get(), c.get()), 0);
    for (CI2Matrix* p : {a.get(), b.get(), c.get()})
        for (int r = 0; r < 6; ++r)
            for (int col = 0; col < 5; ++col) {
                const bool inside = r >= 2 && r <= 4 && col >= 1 && col <= 3;
                // The fill value -3 is stored as 0, while the area, whose bounds are inclusive,
                // keeps its 9.
                ASSERT_EQ(p->data[r * 5 + col], inside ? 9 : 0) << r << "," << col;
            }
    area.Init(0, 0, 4, 5); // the whole plane: nothing outside
    ASSERT_EQ(SetMatrixRand(&area, 1, a.get(), b.get(), c.get()), 0);
    // Still the 0 from the first call: with nothing outside the area, the fill value 1 is not
    // written.
    EXPECT_EQ(a->data[0], 0);
    area.Init(-5, -5, 100, 100); // reaching past the plane
    ASSERT_EQ(SetMatrixRand(&area, 1, a.get(), b.get(), c.get()), 0);
    area.Init(50, 50, 60, 60); // wholly outside: everything is border
    ASSERT_EQ(SetMatrixRand(&area, 4, a.get(), b.get(), c.get()), 0);
    // The area misses the plane entirely, so even the pixels that were still 9 are overwritten.
    EXPECT_EQ(Pixels(c.get()), std::vector<uint16_t>(30, 4));
    auto smaller = MakePlane(5, 5);
    EXPECT_EQ(SetMatrixRand(&area, 4, a.get(), smaller.get(), c.get()), -1);
    EXPECT_EQ(SetMatrixRand(&area, 4, a.get(), b.get(), nullptr), -1);
}

TEST(ImageResampleTest, BildUnterAbtastung) {
    auto s = RandomPlane(10, 10, 21);
    auto t = MakePlane(3, 3);
    // The arguments are the step, the first row and the first column, followed by source and
    // target. The target's size limits how many samples are taken.
    ASSERT_EQ(BildUnterAbtastung(2, 0, 0, s.get(), t.get()), 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(t->data[i * 3 + j], s->data[(2 * i) * 10 + 2 * j]);

    // Step 2 finds only five rows and columns in the source (0, 2, 4, 6, 8), so the sixth row and
    // column of the target keep their 1.
    auto big = dlxtest::FilledPlane(6, 6, 1);
    ASSERT_EQ(BildUnterAbtastung(2, 0, 0, s.get(), big.get()), 0);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(big->data[i * 6 + j], i < 5 && j < 5 ? s->data[(2 * i) * 10 + 2 * j] : 1) << i << "," << j;

    auto off = dlxtest::FilledPlane(4, 4, 1);
    ASSERT_EQ(BildUnterAbtastung(3, 2, 1, s.get(), off.get()), 0); // rows 2, 5, 8; columns 1, 4, 7
    // Target pixel (2, 2) comes from row 2 + 2 * 3 = 8 and column 1 + 2 * 3 = 7. A fourth sample
    // would need row 11 or column 10, so the last row and column stay 1.
    EXPECT_EQ(off->data[2 * 4 + 2], s->data[8 * 10 + 7]);
    EXPECT_EQ(off->data[3 * 4 + 0], 1);
    EXPECT_EQ(off->data[0 * 4 + 3], 1);

    EXPECT_EQ(BildUnterAbtastung(1, 0, 0, s.get(), t.get()), -1);
    CI2Matrix none;
    // An empty target has its own code, distinct from the -1 for a step of 1.
    EXPECT_EQ(BildUnterAbtastung(2, 0, 0, s.get(), &none), -2);
    EXPECT_EQ(BildUnterAbtastung(2, 10, -1, s.get(), t.get()), 0); // starts outside: nothing sampled
}

} // namespace
