/*
 * Checks the matrix and vector routines for their return codes, for their results and for what
 * they leave alone. A table of size cases runs each routine on outputs filled with a sentinel and
 * compares the code it returns; further tests compare products with Eigen, cut and insert blocks
 * and lines, and interpolate along rows, columns and diagonals. Matrices are stored row by row, so
 * element (r, c) is at r * columns + c throughout the expected values.
 */
#include "dravolinex/foundation/LinearAlgebra.h"
#include "dravolinex/foundation/tests/EigenTestUtil.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// 7.25 has an exact binary form, so the sentinel can be compared with != and no tolerance.
constexpr double kSentinel = 7.25;

DMatrix Filled(int rows, int columns, double value = kSentinel) {
    DMatrix m(rows, columns);
    for (std::size_t i = 0; i < m.ElementCount(); ++i)
        m.data[i] = value;
    return m;
}

// Element i holds i + 1, so a 2x3 matrix reads 1 2 3 / 4 5 6 and a misplaced element is visible by
// its value.
DMatrix Counting(int rows, int columns) {
    DMatrix m(rows, columns);
    for (std::size_t i = 0; i < m.ElementCount(); ++i)
        m.data[i] = 1.0 + static_cast<double>(i);
    return m;
}

DVektor FilledV(int n, double value = kSentinel) {
    DVektor v(n);
    for (int i = 0; i < n; ++i)
        v.data[i] = value;
    return v;
}

// A single changed element is enough for false, so false proves that something was written, not
// that the whole output was. An empty matrix counts as untouched.
bool Untouched(const DMatrix& m) {
    for (std::size_t i = 0; i < m.ElementCount(); ++i)
        if (m.data[i] != kSentinel)
            return false;
    return true;
}

bool Untouched(const DVektor& v) {
    for (int i = 0; i < v.n; ++i)
        if (v.data[i] != kSentinel)
            return false;
    return true;
}

// Each case calls one function with outputs filled with a sentinel and reports the result and whether the
// output kept the sentinel.
struct SizeCase {
    std::string name;
    // Either 1 or a negative code; the sign also decides whether the output must have kept the
    // sentinel.
    int expected;
    std::function<std::pair<int, bool>()> run;
};

// The helpers return closures that capture the sizes by value, because their parameters are gone
// by the time the test calls run. The matrices are built inside the closure, so each case starts
// with fresh ones.
std::vector<SizeCase> SizeCases() {
    auto mul = [](int ar, int ac, int br, int bc, int cr, int cc) {
        return [=] {
            DMatrix a = Counting(ar, ac), b = Counting(br, bc), c = Filled(cr, cc);
            const int r = MatrixMultiplikation(&a, &b, &c);
            return std::pair{r, Untouched(c)};
        };
    };
    auto scale = [](int ar, int ac, int br, int bc) {
        return [=] {
            DMatrix a = Counting(ar, ac), b = Filled(br, bc);
            // The order inside the braces matters: a braced list is evaluated from left to right,
            // so the routine has run before Untouched looks at its output. Arguments of an
            // ordinary function call have no such fixed order.
            return std::pair{MatrixMultiplikation(&a, 2.0, &b), Untouched(b)};
        };
    };
    auto mulv = [](int mr, int mc, int vn, int wn) {
        return [=] {
            DMatrix m = Counting(mr, mc);
            DVektor v = FilledV(vn, 1.0), w = FilledV(wn);
            return std::pair{MatrixVektorMultiplikation(&m, &v, &w), Untouched(w)};
        };
    };
    auto add = [](int ar, int ac, int br, int bc, int cr, int cc, bool subtract) {
        return [=] {
            DMatrix a = Counting(ar, ac), b = Counting(br, bc), c = Filled(cr, cc);
            const int r = subtract ? MatrixSubtraktion(&a, &b, &c) : MatrixAddition(&a, &b, &c);
            return std::pair{r, Untouched(c)};
        };
    };
    auto vadd = [](int an, int bn, int cn) {
        return [=] {
            DVektor a = FilledV(an, 1.0), b = FilledV(bn, 2.0), c = FilledV(cn);
            return std::pair{VektorAddition(&a, &b, &c), Untouched(c)};
        };
    };
    auto transpose = [](int ar, int ac, int br, int bc) {
        return [=] {
            DMatrix a = Counting(ar, ac), b = Filled(br, bc);
            return std::pair{MatrixTransponierung(&a, &b), Untouched(b)};
        };
    };
    // The inverse cases in the table all fail a size check, so the tolerance and the iteration
    // limit do not influence their results.
    auto inverse = [](int ar, int ac, int xr, int xc) {
        return [=] {
            DMatrix a = Counting(ar, ac), x = Filled(xr, xc);
            return std::pair{MInvers(&a, &x, 1e-9, 50), Untouched(x)};
        };
    };
    auto block = [](int r, int c, bool insert) {
        return [=] {
            // A 2x3 block in a 4x5 matrix fits up to row 2 and column 2. When inserting, the large
            // matrix is the output and carries the sentinel; when cutting, the small one does.
            DMatrix m = Filled(4, 5), s = Filled(2, 3);
            if (insert) {
                DMatrix one = Filled(2, 3, 1.0);
                return std::pair{MatrixEinbau(&m, &one, r, c), Untouched(m)};
            }
            DMatrix source = Counting(4, 5);
            return std::pair{MatrixAusschnitt(&source, &s, r, c), Untouched(s)};
        };
    };
    // The matrix is 3x4 and the line of n elements starts at (r, c). A row line needs c + n <= 4,
    // a column line r + n <= 3.
    auto line = [](bool row, int n, int r, int c, bool insert) {
        return [=] {
            DMatrix m = insert ? Filled(3, 4) : Counting(3, 4);
            DVektor v = insert ? FilledV(n, 1.0) : FilledV(n);
            int result;
            if (row)
                result = insert ? ZeilenEinbau(&m, &v, r, c) : ZeilenAusschnitt(&m, &v, r, c);
            else
                result = insert ? SpaltenEinbau(&m, &v, r, c) : SpaltenAusschnitt(&m, &v, r, c);
            return std::pair{result, insert ? Untouched(m) : Untouched(v)};
        };
    };
    // Several cases break two rules at once to fix the order of the checks: 2x3 times 2x4 into 3x5
    // has a wrong inner size and a wrong output, and must give -1. Scaling, addition and
    // subtraction compare only element counts, so 2x3 may go into 3x2 and 2x2 into 4x1.
    return {
        {"Mul_2x3_3x4_into_2x4", 1, mul(2, 3, 3, 4, 2, 4)},
        {"Mul_into_3x4", -2, mul(2, 3, 3, 4, 3, 4)},
        {"Mul_inner_mismatch_first", -1, mul(2, 3, 2, 4, 3, 5)},
        {"Mul_rows_before_columns", -2, mul(2, 3, 3, 4, 3, 5)},
        {"Mul_columns", -3, mul(2, 3, 3, 4, 2, 5)},
        {"Scale_same_count", 1, scale(2, 3, 3, 2)},
        {"Scale_count_differs", -1, scale(2, 3, 2, 2)},
        {"MulV_ok", 1, mulv(2, 3, 3, 2)},
        {"MulV_columns_first", -1, mulv(2, 3, 2, 3)},
        {"MulV_rows", -2, mulv(2, 3, 3, 3)},
        {"Add_same_count", 1, add(2, 2, 2, 2, 4, 1, false)},
        {"Add_output_count", -1, add(2, 2, 2, 2, 2, 3, false)},
        {"Add_second_operand_count", -1, add(2, 2, 1, 1, 2, 2, false)},
        {"Sub_second_operand_count", -1, add(2, 2, 1, 3, 2, 2, true)},
        {"VAdd_ok", 1, vadd(3, 3, 3)},
        {"VAdd_b", -1, vadd(3, 2, 3)},
        {"VAdd_c", -1, vadd(3, 3, 4)},
        {"Transpose_ok", 1, transpose(2, 3, 3, 2)},
        {"Transpose_rows_first", -1, transpose(2, 3, 2, 3)},
        {"Transpose_columns", -2, transpose(2, 3, 3, 3)},
        {"Inverse_not_square", -1, inverse(2, 3, 3, 3)},
        {"Inverse_columns_first", -2, inverse(3, 3, 2, 2)},
        {"Inverse_columns", -2, inverse(3, 3, 3, 2)},
        {"Inverse_rows", -3, inverse(3, 3, 2, 3)},
        {"Block_fits", 1, block(2, 2, false)},
        {"Block_too_low", -1, block(3, 2, false)},
        {"Block_too_far_right", -1, block(2, 3, false)},
        {"Block_negative_row", -1, block(-1, 0, false)},
        {"Insert_fits", 1, block(2, 2, true)},
        {"Insert_too_far_right", -1, block(0, 3, true)},
        {"RowCut_fits", 1, line(true, 4, 2, 0, false)},
        {"RowCut_row_past_end", -1, line(true, 4, 3, 0, false)},
        {"RowCut_too_long", -1, line(true, 4, 0, 1, false)},
        {"RowInsert_too_long", -1, line(true, 3, 0, 2, true)},
        {"ColumnCut_fits", 1, line(false, 3, 0, 3, false)},
        {"ColumnCut_column_past_end", -1, line(false, 3, 0, 4, false)},
        {"ColumnInsert_too_long", -1, line(false, 2, 2, 0, true)},
        {"ColumnInsert_negative_column", -1, line(false, 2, 0, -1, true)},
    };
}

} // namespace

TEST(LinearAlgebraTest, SizeChecksComeInOrderAndLeaveOutputsUntouched) {
    for (const SizeCase& c : SizeCases()) {
        const auto [result, untouched] = c.run();
        EXPECT_EQ(result, c.expected) << c.name;
        // A success code alone is not enough: a routine that returned 1 without writing would fail
        // in the second branch.
        if (c.expected < 0)
            EXPECT_TRUE(untouched) << c.name;
        else
            EXPECT_FALSE(untouched) << c.name << " wrote nothing";
    }
}

TEST(LinearAlgebraTest, ProductsAgreeWithEigen) {
    DMatrix a = Counting(2, 3), b = Counting(3, 4), c(2, 4);
    // Replaces the 5 at (1, 1), so the second row is 4, -0.3, 6. The new value has no exact binary
    // form, which is why the product is compared with a tolerance.
    a.data[4] = -0.3;
    ASSERT_EQ(MatrixMultiplikation(&a, &b, &c), 1);
    EXPECT_TRUE(ToEigen(c).isApprox(ToEigen(a) * ToEigen(b), 1e-15));

    DVektor v(3), w(2);
    v.data[0] = 1, v.data[1] = -2, v.data[2] = 0.5;
    ASSERT_EQ(MatrixVektorMultiplikation(&a, &v, &w), 1);
    EXPECT_DOUBLE_EQ(w.data[0], 1 - 4 + 1.5);
    EXPECT_DOUBLE_EQ(w.data[1], 4 + 0.6 + 3);

    DMatrix t(3, 2);
    ASSERT_EQ(MatrixTransponierung(&a, &t), 1);
    // Transposing only moves values, so exact equality is required here.
    EXPECT_TRUE(ToEigen(t) == ToEigen(a).transpose());

    // An output that is also an input gets the true result.
    DMatrix sq = Counting(3, 3), expected(3, 3);
    // The separate output has to be filled first, since the next call overwrites sq. The products
    // are small whole numbers and therefore exact.
    MatrixMultiplikation(&sq, &sq, &expected);
    ASSERT_EQ(MatrixMultiplikation(&sq, &sq, &sq), 1);
    EXPECT_TRUE(ToEigen(sq) == ToEigen(expected));
    DMatrix square = Counting(3, 3);
    const Eigen::MatrixXd before = ToEigen(square);
    ASSERT_EQ(MatrixTransponierung(&square, &square), 1);
    EXPECT_TRUE(ToEigen(square) == before.transpose());
    DMatrix m3 = Counting(3, 3);
    DVektor x(3);
    x.data[0] = 1, x.data[1] = 0, x.data[2] = -1;
    // Each row gives first minus third element, so -2 every time. Writing x[0] before the second
    // row was computed would turn that row into 4 * -2 - 6 = -14 and spoil the third as well.
    ASSERT_EQ(MatrixVektorMultiplikation(&m3, &x, &x), 1);
    EXPECT_EQ(x.data[0], -2);
    EXPECT_EQ(x.data[2], -2);
}

TEST(LinearAlgebraTest, NormsSumsAndIdentity) {
    DMatrix m(2, 2);
    m.data[0] = 1, m.data[1] = 2, m.data[2] = 3, m.data[3] = -4;
    // MNorm is the plain sum of squares, 1 + 4 + 9 + 16, with no root taken. MNorm1 is the largest
    // absolute element, here of -4; the largest column sum would be 6.
    EXPECT_EQ(MNorm(&m), 30.0);
    EXPECT_EQ(MNorm1(&m), 4.0);
    DMatrix empty;
    EXPECT_EQ(MNorm(&empty), 0.0);
    EXPECT_EQ(MNorm1(&empty), 0.0);

    DMatrix sum(4, 1), diff(2, 2);
    // Elements are paired by their position in storage, so the 2x2 operands fill the 4x1 output
    // and the last one becomes -4 + -4 = -8.
    ASSERT_EQ(MatrixAddition(&m, &m, &sum), 1);
    EXPECT_EQ(sum.data[3], -8);
    ASSERT_EQ(MatrixSubtraktion(&m, &sum, &diff), 1);
    EXPECT_EQ(diff.data[1], -2);

    // The call gives the matrix its new size: the 2x2 becomes 3x3, and size 0 leaves it empty with
    // a null data pointer.
    ASSERT_EQ(EinheitsMatrix(&m, 3), 1);
    EXPECT_TRUE(ToEigen(m) == Eigen::MatrixXd::Identity(3, 3));
    EXPECT_EQ(EinheitsMatrix(&m, 0), 1);
    EXPECT_EQ(m.rows, 0);
    EXPECT_EQ(m.columns, 0);
    EXPECT_EQ(m.data, nullptr);
}

TEST(LinearAlgebraTest, BlocksRowsAndColumnsRoundTrip) {
    DMatrix m = Counting(4, 5), s(2, 3);
    // The block starts at (1, 2), so its first element is m(1, 2) = 8 and its last is m(2, 4) =
    // 15.
    ASSERT_EQ(MatrixAusschnitt(&m, &s, 1, 2), 1);
    EXPECT_EQ(s.data[0], m.data[1 * 5 + 2]);
    EXPECT_EQ(s.data[5], m.data[2 * 5 + 4]);
    DMatrix target = Filled(4, 5);
    ASSERT_EQ(MatrixEinbau(&target, &s, 2, 0), 1);
    EXPECT_EQ(target.data[2 * 5 + 0], s.data[0]);
    EXPECT_EQ(target.data[3 * 5 + 2], s.data[5]);
    // The inserted block ends at column 2, so its right neighbour must keep the sentinel.
    EXPECT_EQ(target.data[3 * 5 + 3], kSentinel);

    DVektor row(3), column(2);
    ASSERT_EQ(ZeilenAusschnitt(&m, &row, 3, 2), 1);
    EXPECT_EQ(row.data[2], m.data[3 * 5 + 4]);
    // Takes two elements downwards from (2, 4), so the second comes from row 3.
    ASSERT_EQ(SpaltenAusschnitt(&m, &column, 2, 4), 1);
    EXPECT_EQ(column.data[1], m.data[3 * 5 + 4]);
    ASSERT_EQ(ZeilenEinbau(&target, &row, 0, 0), 1);
    EXPECT_EQ(target.data[2], row.data[2]);
    ASSERT_EQ(SpaltenEinbau(&target, &column, 0, 4), 1);
    EXPECT_EQ(target.data[5 + 4], column.data[1]);
}

TEST(LinearAlgebraTest, VektorInterpolationExtendsTheLineThroughItsAnchors) {
    DVektor v(5);
    for (int i = 0; i < 5; ++i)
        v.data[i] = 10.0 * i;
    // The arguments are the first index, two anchor indices and the number of elements. Anchors 10
    // and 30 at 1 and 3 give a slope of 10, which also has to reach indices 0 and 4 outside them.
    ASSERT_EQ(VektorInterpolation(&v, 0, 1, 3, 5), 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(v.data[i], 10.0 * i);

    // Anchors inside the filled range are taken before they are overwritten.
    for (int i = 0; i < 5; ++i)
        v.data[i] = 0;
    v.data[2] = 4, v.data[4] = 8;
    ASSERT_EQ(VektorInterpolation(&v, 0, 2, 4, 5), 1);
    const double expected[] = {0, 2, 4, 6, 8};
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(v.data[i], expected[i]);

    // Five elements from index 1 would end at index 5, one past the vector.
    EXPECT_EQ(VektorInterpolation(&v, 1, 2, 4, 5), -1);
    EXPECT_EQ(VektorInterpolation(&v, 0, 2, 5, 5), -1); // anchor past the end
    EXPECT_EQ(VektorInterpolation(&v, 6, 0, 1, -2), 1); // nothing to fill
}

TEST(LinearAlgebraTest, MatrixLineInterpolationsFollowTheirLines) {
    // Element (r, c) of a plane holds 3r + 5c: every row, column and diagonal is a line, so interpolating any of
    // them between two of its elements gives the plane back; a zeroed line then proves what was written.
    auto plane = [] {
        DMatrix m(5, 6);
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 6; ++c)
                m.data[r * 6 + c] = 3.0 * r + 5.0 * c;
        return m;
    };
    const DMatrix reference = plane();
    auto check = [&](const DMatrix& m, const char* what) {
        // Looks at all 30 elements, so a value changed away from the line is found too.
        for (int i = 0; i < 30; ++i)
            EXPECT_DOUBLE_EQ(m.data[i], reference.data[i]) << what << " at " << i;
    };
    {
        DMatrix m = plane();
        for (int c = 1; c < 5; ++c)
            m.data[2 * 6 + c] = 0;
        m.data[2 * 6 + 2] = reference.data[2 * 6 + 2], m.data[2 * 6 + 4] = reference.data[2 * 6 + 4];
        // Runs along row 2, from column 0 over six columns. The anchors 16 and 26 give 5 per
        // column, so the zeroed columns 1 and 3 must become 11 and 21.
        ASSERT_EQ(SpaltenInterpolation(&m, 2, 0, 2, 4, 6), 1);
        check(m, "row");
        EXPECT_EQ(SpaltenInterpolation(&m, 2, 1, 2, 4, 6), -1);
        EXPECT_EQ(SpaltenInterpolation(&m, 5, 0, 2, 4, 6), -1); // row past the end
    }
    {
        DMatrix m = plane();
        for (int r = 0; r < 5; ++r)
            m.data[r * 6 + 3] = r == 1 || r == 2 ? reference.data[r * 6 + 3] : 0;
        // Runs down column 3 from row 0. The anchors 18 and 21 extend to 15 in row 0 and 27 in row
        // 4.
        ASSERT_EQ(ZeilenInterpolation(&m, 0, 3, 1, 2, 5), 1);
        check(m, "column");
        EXPECT_EQ(ZeilenInterpolation(&m, 1, 3, 1, 2, 5), -1);
    }
    {
        // Down-right diagonal through (1, 0): (1,0) (2,1) (3,2) (4,3); anchors in rows 2 and 4.
        DMatrix m = plane();
        m.data[1 * 6 + 0] = 0, m.data[3 * 6 + 2] = 0;
        // The anchors 11 and 27 lie two rows apart, so each step adds 8 and the zeroed elements
        // become 3 and 19.
        ASSERT_EQ(DiagonaleLORUInterpolation(&m, 1, 0, 2, 4, 4), 1);
        check(m, "down-right");
        EXPECT_EQ(DiagonaleLORUInterpolation(&m, 1, 3, 2, 4, 4), -1); // leaves the columns
    }
    {
        // Down-left diagonal through (0, 5): (0,5) (1,4) (2,3) (3,2) (4,1); anchors in rows 1 and 2.
        DMatrix m = plane();
        m.data[0 * 6 + 5] = 0, m.data[3 * 6 + 2] = 0, m.data[4 * 6 + 1] = 0;
        // Each step goes one row down and one column left, so the value changes by 3 - 5 = -2: 25,
        // 23, 21, 19, 17.
        ASSERT_EQ(DiagonaleROLUInterpolation(&m, 0, 5, 1, 2, 5), 1);
        check(m, "down-left");
        EXPECT_EQ(DiagonaleROLUInterpolation(&m, 0, 3, 1, 2, 5), -1); // leaves the columns
        // The columns would fit here, but five steps from row 1 end in row 5 of a matrix with five
        // rows.
        EXPECT_EQ(DiagonaleROLUInterpolation(&m, 1, 5, 1, 2, 5), -1);
    }
}
