/*
 * Checks how a full grid of values for the 12 x 20 and 10 x 14 charts is built from a few
 * reference patches, and how grids are exchanged with triple lists and vectors. The helpers put a
 * known function on the reference cells and junk elsewhere, then compare the filled grid with the
 * function at every cell. Linear functions serve as the yardstick, since linear interpolation and
 * extrapolation return them unchanged. Later tests take the steps apart: entry order, border
 * vectors and the filling of a block from its border. A refused shape, length or channel is
 * expected to give -1.
 */
#include "dravolinex/colour/ChartNormMatrix.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

using Cells = std::vector<std::pair<int, int>>;

// The neutral reference patches of the two charts (row, column).
Cells Reference240() {
    // The top row steps from column 0 to 18 and the bottom row from 1 to 19, so the corners (0,
    // 19) and (11, 0) lie outside the known cells of their row and column and need extrapolation.
    // (0, 0) and (11, 19) are listed twice, which leaves 24 distinct cells; a repeat only writes
    // the same value again.
    Cells cells;
    for (int c = 0; c <= 18; c += 3)
        cells.push_back({0, c});
    for (int r = 0; r <= 9; r += 3)
        cells.push_back({r, 0});
    for (int c = 1; c <= 19; c += 3)
        cells.push_back({11, c});
    for (int r = 2; r <= 11; r += 3)
        cells.push_back({r, 19});
    for (auto rc : {std::pair{5, 9}, {5, 10}, {6, 9}, {6, 10}})
        cells.push_back(rc);
    return cells;
}

Cells Reference140() {
    // All four corners are reference patches here, each listed by both loops. The last gap between
    // known columns, 9 to 13, is four steps wide where the others have three.
    Cells cells;
    for (int r : {0, 9})
        for (int c : {0, 3, 6, 9, 13})
            cells.push_back({r, c});
    for (int c : {0, 13})
        for (int r : {0, 3, 6, 9})
            cells.push_back({r, c});
    cells.push_back({4, 4});
    cells.push_back({5, 9});
    return cells;
}

// Row-major access that returns a reference into the matrix, so it serves reading and writing. The
// indices are not checked.
double& At(DMatrix& m, int r, int c) {
    return m.data[r * m.columns + c];
}

// A matrix with junk everywhere except the reference patches, which hold f(r, c).
DMatrix Seeded(int rows, int cols, const Cells& refs, const std::function<double(int, int)>& f) {
    // The junk starts at 1e6, far above the values of the test fields, so a cell left unfilled or
    // wrongly used as input shows up in ExpectField.
    DMatrix m(rows, cols);
    for (int i = 0; i < rows * cols; ++i)
        m.data[i] = 1e6 + i;
    for (auto [r, c] : refs)
        At(m, r, c) = f(r, c);
    return m;
}

// ASSERT_NEAR leaves only this function at the first bad cell, not the calling test, so the caller
// goes on with its next field.
void ExpectField(DMatrix& m, const std::function<double(int, int)>& f) {
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.columns; ++c)
            ASSERT_NEAR(At(m, r, c), f(r, c), 1e-9) << "(" << r << ", " << c << ")";
}

struct NormChart {
    const char* name;
    int rows, cols;
    Cells (*refs)();
    int (*fill)(DMatrix*);
};

const NormChart kCharts[] = {{"240", 12, 20, Reference240, CC240NormMatrixBelegung0},
                             {"140", 10, 14, Reference140, CC140NormMatrixBelegung0}};

} // namespace

TEST(ChartNormMatrixTest, ConstantAndPlaneFieldsAreReproducedEverywhere) {
    const std::function<double(int, int)> fields[] = {
        [](int, int) { return 1.0; },
        [](int r, int c) { return 3.5 + 0.25 * r - 0.125 * c; },
        [](int r, int c) { return -20.0 + 7.0 * r + 3.0 * c; },
    };
    for (const NormChart& chart : kCharts)
        for (const auto& f : fields) {
            // A failure in ExpectField names only the cell; the trace adds the chart, though not
            // the field.
            SCOPED_TRACE(chart.name);
            DMatrix m = Seeded(chart.rows, chart.cols, chart.refs(), f);
            ASSERT_EQ(chart.fill(&m), 1);
            ExpectField(m, f);
        }
}

TEST(ChartNormMatrixTest, OtherShapesAreRefusedUnchanged) {
    // Both lists hold shapes one row or column off and the full size of the other chart. With no
    // reference cells the null function passed to Seeded is never called.
    const int shapes[][2] = {{11, 20}, {12, 19}, {13, 20}, {10, 14}};
    for (auto s : shapes) {
        DMatrix m = Seeded(s[0], s[1], {}, nullptr);
        const DMatrix before = m;
        EXPECT_EQ(CC240NormMatrixBelegung0(&m), -1);
        EXPECT_TRUE(std::equal(m.data, m.data + m.ElementCount(), before.data));
    }
    const int shapes140[][2] = {{9, 14}, {10, 13}, {12, 20}, {10, 15}};
    for (auto s : shapes140) {
        DMatrix m = Seeded(s[0], s[1], {}, nullptr);
        const DMatrix before = m;
        EXPECT_EQ(CC140NormMatrixBelegung0(&m), -1);
        EXPECT_TRUE(std::equal(m.data, m.data + m.ElementCount(), before.data));
    }
}

TEST(ChartNormMatrixTest, VectorsAndMatricesInColumnMajorOrder) {
    FarbTripelVektor v(0);
    // Triple i holds i, 100 + i and 200 + i, so a value in the grid tells both its channel and its
    // triple.
    for (int i = 0; i < 24; ++i)
        v.AddFarbTripel(i, 100 + i, 200 + i);
    DMatrix m(4, 6);
    ASSERT_EQ(CCVektorZuNormmatrix(&v, 1, &m), 1);
    EXPECT_EQ(At(m, 1, 1), 105.0); // triple 5 = 1 + 1 x 4
    EXPECT_EQ(At(m, 3, 5), 123.0);
    DMatrix wrong(4, 5);
    EXPECT_EQ(CCVektorZuNormmatrix(&v, 1, &wrong), -1);
    EXPECT_EQ(CCVektorZuNormmatrix(&v, 3, &m), -1);

    DVektor back(24);
    ASSERT_EQ(CCNormmatrixZuNormVektor(&m, &back), 1);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(back.data[i], 100.0 + i);
    DVektor shortV(23);
    EXPECT_EQ(CCNormmatrixZuNormVektor(&m, &shortV), -1);
    DMatrix single(1, 1);
    single.data[0] = 7.5;
    DVektor one(1);
    ASSERT_EQ(CCNormmatrixZuNormVektor(&single, &one), 1); // a one-entry grid is a grid
    EXPECT_EQ(one.data[0], 7.5);

    // The 240 forms need a 12 x 20 grid and 240 triples or elements; a larger matrix reads patch 0 past them.
    FarbTripelVektor chart(0);
    for (int i = 0; i < 240; ++i)
        chart.AddFarbTripel(i, 0, 0);
    // With 13 rows, entry (r, c) asks for patch r + 13 c: (2, 3) gets patch 41, and indices from
    // 240 on have no patch of their own.
    DMatrix big(13, 20);
    ASSERT_EQ(CC240VektorZuNormmatrix(&chart, 0, &big), 1);
    EXPECT_EQ(At(big, 2, 3), 2.0 + 3 * 13);
    EXPECT_EQ(At(big, 12, 19), 0.0); // index 259: patch 0
    DMatrix grid(12, 20);
    EXPECT_EQ(CC240VektorZuNormmatrix(&v, 0, &grid), -1);
    ASSERT_EQ(CC240VektorZuNormmatrix(&chart, 0, &grid), 1);
    DVektor out(240), small(239);
    ASSERT_EQ(CC240NormmatrixZuNormVektor(&grid, &out), 1);
    EXPECT_EQ(out.data[137], 137.0);
    EXPECT_EQ(CC240NormmatrixZuNormVektor(&grid, &small), -1);
}

TEST(ChartNormMatrixTest, BorderVectors) {
    DVektor v(11);
    const double known[] = {1.0, 0, 0, 4.0, 0, 0, 2.0, 0, 0, 8.0, 0};
    std::copy(known, known + 11, v.data);
    // Elements 0, 3, 6 and 9 are known. Element 10 lies past the last of them and continues the
    // line through 6 and 9: 2 + 4 x 6 / 3 = 10.
    ASSERT_EQ(RandVektorInterpolation0(&v, 2), 1);
    EXPECT_DOUBLE_EQ(v.data[10], 2.0 + 4.0 * (8.0 - 2.0) / 3.0);
    EXPECT_DOUBLE_EQ(v.data[1], 2.0);
    EXPECT_DOUBLE_EQ(v.data[8], 6.0);

    DVektor w(11);
    for (int i = 0; i < 11; ++i)
        w.data[i] = (i % 3 == 1) ? 10.0 * i : -1.0;
    RandVektorInterpolation1(&w, 2);
    for (int i = 0; i < 11; ++i)
        EXPECT_DOUBLE_EQ(w.data[i], 10.0 * i) << i; // element 0 extrapolated from 1 and 4

    DVektor x(14);
    for (int i : {0, 3, 6, 9})
        x.data[i] = i;
    // The known places 0, 3, 6, 9 and 13 are the column pattern of the 140 chart, so the last gap
    // has to be divided by four instead of three.
    x.data[13] = 13;
    RandVektorInterpolation3(&x, 3);
    for (int i = 0; i < 14; ++i)
        EXPECT_DOUBLE_EQ(x.data[i], i) << i;

    // A block past the end is skipped, not written.
    DVektor y(5);
    y.data[0] = 1;
    y.data[3] = 4;
    // A guard value behind the only complete block: elements 0 and 3 give 3 at element 2, and
    // element 4 must keep its 99.
    y.data[4] = 99;
    RandVektorInterpolation2(&y, 2);
    EXPECT_DOUBLE_EQ(y.data[2], 3.0);
    EXPECT_DOUBLE_EQ(y.data[4], 99.0);
}

TEST(ChartNormMatrixTest, QuadrantFilling) {
    // The centre cell holds 16, while its neighbours average 17 across and 25 down, so any filling
    // of this smallest block would be noticed.
    DMatrix three(3, 3);
    for (int i = 0; i < 9; ++i)
        three.data[i] = i * i;
    const DMatrix before = three;
    ASSERT_EQ(CCNormQuadrantInterpolation(&three), 1);
    EXPECT_TRUE(std::equal(three.data, three.data + 9, before.data));

    // A 5 x 5 block with a curved border, worked through by hand.
    DMatrix m(5, 5);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            At(m, r, c) = (r == 0 || r == 4 || c == 0 || c == 4) ? r * r + 2.0 * c + r * c : -777.0;
    DMatrix want = m;
    auto w = [&](int r, int c) -> double& { return At(want, r, c); };
    // The inner corners come first, each from two border midpoints: (1, 1) is (4 + 4) / 2 = 4 and
    // (3, 1) is (4 + 28) / 2 = 16. The later steps read these cells, so the order matters.
    w(1, 1) = (w(0, 2) + w(2, 0)) / 2;
    w(3, 3) = (w(2, 4) + w(4, 2)) / 2;
    w(3, 1) = (w(2, 0) + w(4, 2)) / 2;
    w(1, 3) = (w(0, 2) + w(2, 4)) / 2;
    // Columns 1 and 3 are completed before the middle column averages them. The centre becomes (10
    // + 18) / 2 = 14, not the 12 of the border formula, so the test pins the scheme itself.
    w(2, 1) = w(1, 1) + (w(3, 1) - w(1, 1)) / 2;
    w(2, 3) = w(1, 3) + (w(3, 3) - w(1, 3)) / 2;
    for (int i = 1; i <= 3; ++i)
        w(i, 2) = (w(i, 1) + w(i, 3)) / 2;
    ASSERT_EQ(CCNormQuadrantInterpolation(&m), 1);
    for (int i = 0; i < 25; ++i)
        EXPECT_DOUBLE_EQ(m.data[i], want.data[i]) << i;

    // The fixed 6 x 10 scheme reproduces a plane and refuses other shapes.
    auto plane = [](int r, int c) { return 2.0 + 0.5 * r + 0.75 * c; };
    DMatrix q(6, 10);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 10; ++c)
            At(q, r, c) = (r == 0 || r == 5 || c == 0 || c == 9) ? plane(r, c) : 0.0;
    ASSERT_EQ(CC240NormQuadrantInterpolation(&q), 1);
    ExpectField(q, plane);
    DMatrix odd(6, 9);
    EXPECT_EQ(CC240NormQuadrantInterpolation(&odd), -1);
}
