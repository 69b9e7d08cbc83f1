/*
 * Implements dense operations on row-major double storage: block, row and column copies, norms,
 * products, an iterative inverse and straight-line interpolation. Where sizes have to match, they
 * are tested before any element is written, and index sums are widened to 64 bits so that they
 * cannot overflow. The interpolation functions differ in how a line position maps to an element;
 * they hand that mapping and a bounds test to InterpolateLine, which does the work. MInvers is
 * composed of the other functions and depends on how they treat aliased operands and NaN.
 */
#include "dravolinex/foundation/LinearAlgebra.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

using std::int64_t;
using std::size_t;

inline bool Inside(int64_t v, int64_t size) {
    return v >= 0 && v < size;
}

// Widens before multiplying, so the offset may exceed the int range. Callers check r and c first,
// since a negative value would turn into a huge offset.
inline double* At(DMatrix* M, int64_t r, int64_t c) {
    return M->data + (static_cast<size_t>(r) * static_cast<size_t>(M->columns) + static_cast<size_t>(c));
}

// C := A * B, C distinct from A and B; sizes already checked.
void Multiply(const DMatrix& A, const DMatrix& B, DMatrix& C) {
    const int n = A.rows, m = B.columns, inner = A.columns;
    for (int i = 0; i < n; ++i) {
        const double* a = A.data + static_cast<size_t>(i) * static_cast<size_t>(inner);
        double* c = C.data + static_cast<size_t>(i) * static_cast<size_t>(m);
        for (int j = 0; j < m; ++j) {
            double sum = 0.0;
            for (int k = 0; k < inner; ++k)
                sum += a[k] * B.data[static_cast<size_t>(k) * static_cast<size_t>(m) + j];
            c[j] = sum;
        }
    }
}

// The points of a line are addressed by their position t (a column or a row index); flat(t) is the element
// index of position t and valid(t) tells whether that element lies inside the storage. A line is straight, so
// its two ends decide for every position between them.
template <typename Flat, typename Valid>
int InterpolateLine(double* d, int s, int a, int b, int k, Flat flat, Valid valid) {
    // An empty range succeeds before the anchors are looked at, so k = 0 returns 1 even with
    // anchors outside the storage.
    if (k <= 0)
        return 1;
    const int64_t last = static_cast<int64_t>(s) + k - 1;
    if (!valid(a) || !valid(b) || !valid(s) || !valid(last))
        return -1;
    const double ya = d[flat(a)];
    const double yb = d[flat(b)];
    // Both anchors are read before any write, since they may lie inside the filled range; the value is
    // formed as ya + (t - a) * (yb - ya) / (b - a), in that order.
    const double delta = yb - ya;
    // a and b must differ, or the division below becomes 0 / 0 for finite data. With value 10 at a
    // = 2 and 30 at b = 6, t = 3 gives 10 + 1 * 20 / 4 = 15, and t = 0 extrapolates to 0.
    const double span = static_cast<double>(static_cast<int64_t>(b) - a);
    for (int64_t t = s; t <= last; ++t)
        d[flat(t)] = ya + static_cast<double>(t - a) * delta / span;
    return 1;
}

} // namespace

int MatrixAusschnitt(DMatrix* M, DMatrix* S, int r, int c) {
    // The sum is formed in 64 bits because r + S->rows could overflow an int and slip past the
    // test. If S is M itself and not empty, only (0, 0) passes, so the copy then goes onto itself.
    if (r < 0 || c < 0 || static_cast<int64_t>(r) + S->rows > M->rows ||
        static_cast<int64_t>(c) + S->columns > M->columns)
        return -1;
    for (int i = 0; i < S->rows; ++i)
        for (int j = 0; j < S->columns; ++j)
            *At(S, i, j) = *At(M, r + i, c + j);
    return 1;
}

int MatrixEinbau(DMatrix* M, DMatrix* S, int r, int c) {
    // Same test as in MatrixAusschnitt; a block that sticks out is refused whole, not clipped.
    if (r < 0 || c < 0 || static_cast<int64_t>(r) + S->rows > M->rows ||
        static_cast<int64_t>(c) + S->columns > M->columns)
        return -1;
    for (int i = 0; i < S->rows; ++i)
        for (int j = 0; j < S->columns; ++j)
            *At(M, r + i, c + j) = *At(S, i, j);
    return 1;
}

int ZeilenAusschnitt(DMatrix* M, DVektor* V, int r, int c) {
    // The row is tested even for an empty vector, so r = M->rows fails with V->n = 0, while c =
    // M->columns passes.
    if (static_cast<int64_t>(c) + V->n > M->columns || r >= M->rows || r < 0 || c < 0)
        return -1;
    for (int i = 0; i < V->n; ++i)
        V->data[i] = *At(M, r, c + i);
    return 1;
}

int ZeilenEinbau(DMatrix* M, DVektor* V, int r, int c) {
    if (static_cast<int64_t>(c) + V->n > M->columns || r >= M->rows || r < 0 || c < 0)
        return -1;
    for (int i = 0; i < V->n; ++i)
        *At(M, r, c + i) = V->data[i];
    return 1;
}

int SpaltenAusschnitt(DMatrix* M, DVektor* V, int r, int c) {
    // The roles are swapped against the row version: here the column must exist even for an empty
    // vector, while r may equal M->rows.
    if (static_cast<int64_t>(r) + V->n > M->rows || c >= M->columns || r < 0 || c < 0)
        return -1;
    for (int i = 0; i < V->n; ++i)
        V->data[i] = *At(M, r + i, c);
    return 1;
}

int SpaltenEinbau(DMatrix* M, DVektor* V, int r, int c) {
    if (static_cast<int64_t>(r) + V->n > M->rows || c >= M->columns || r < 0 || c < 0)
        return -1;
    for (int i = 0; i < V->n; ++i)
        *At(M, r + i, c) = V->data[i];
    return 1;
}

// No root is taken here; MInvers does that itself to get the norm.
double MNorm(DMatrix* M) {
    double sum = 0.0;
    const size_t n = M->ElementCount();
    for (size_t i = 0; i < n; ++i)
        sum += M->data[i] * M->data[i];
    return sum;
}

double MNorm1(DMatrix* M) {
    double largest = 0.0;
    const size_t n = M->ElementCount();
    // The argument order matters: std::max keeps its first argument when the comparison with NaN
    // is false, so NaN elements are skipped and a matrix of nothing but NaN yields 0.
    for (size_t i = 0; i < n; ++i)
        largest = std::max(largest, std::fabs(M->data[i]));
    return largest;
}

int MatrixMultiplikation(DMatrix* A, double s, DMatrix* B) {
    const size_t n = A->ElementCount();
    // Compares counts, not shapes: a 2 x 3 matrix may be scaled into a 3 x 2 one and is then
    // copied in storage order. B may be A, since each element depends on itself alone.
    if (n != B->ElementCount())
        return -1;
    for (size_t i = 0; i < n; ++i)
        B->data[i] = s * A->data[i];
    return 1;
}

int MatrixMultiplikation(DMatrix* A, DMatrix* B, DMatrix* C) {
    if (A->columns != B->rows)
        return -1;
    if (A->rows != C->rows)
        return -2;
    if (B->columns != C->columns)
        return -3;
    // Multiply writes C while it still reads A and B, so an output that is also an operand is
    // built aside first. The test compares object addresses, not data pointers.
    if (C == A || C == B) {
        DMatrix product(C->rows, C->columns);
        Multiply(*A, *B, product);
        *C = std::move(product);
    } else {
        Multiply(*A, *B, *C);
    }
    return 1;
}

int MatrixVektorMultiplikation(DMatrix* M, DVektor* v, DVektor* w) {
    if (M->columns != v->n)
        return -1;
    if (M->rows != w->n)
        return -2;
    DVektor copy;
    const double* x = v->data;
    // w is written row by row while each row needs the whole of v, so a shared vector is read from
    // a copy.
    if (v == w) {
        copy = *v;
        x = copy.data;
    }
    for (int i = 0; i < M->rows; ++i) {
        const double* row = At(M, i, 0);
        double sum = 0.0;
        for (int j = 0; j < M->columns; ++j)
            sum += row[j] * x[j];
        w->data[i] = sum;
    }
    return 1;
}

int MatrixAddition(DMatrix* A, DMatrix* B, DMatrix* C) {
    const size_t n = A->ElementCount();
    // Equal counts suffice, as in the scalar product. Each element is read before it is written at
    // the same index, so C may be A or B.
    if (n != C->ElementCount() || n != B->ElementCount())
        return -1;
    for (size_t i = 0; i < n; ++i)
        C->data[i] = A->data[i] + B->data[i];
    return 1;
}

int MatrixSubtraktion(DMatrix* A, DMatrix* B, DMatrix* C) {
    const size_t n = A->ElementCount();
    if (n != C->ElementCount() || n != B->ElementCount())
        return -1;
    for (size_t i = 0; i < n; ++i)
        C->data[i] = A->data[i] - B->data[i];
    return 1;
}

int VektorAddition(DVektor* a, DVektor* b, DVektor* c) {
    if (a->n != b->n || a->n != c->n)
        return -1;
    for (int i = 0; i < a->n; ++i)
        c->data[i] = a->data[i] + b->data[i];
    return 1;
}

int MatrixTransponierung(DMatrix* A, DMatrix* B) {
    if (A->columns != B->rows)
        return -1;
    if (A->rows != B->columns)
        return -2;
    DMatrix copy;
    DMatrix* source = A;
    // Only a square matrix gets here with A == B. Without the copy, writing (1, 0) from (0, 1)
    // would destroy a value that is still to be read.
    if (A == B) {
        copy = *A;
        source = &copy;
    }
    for (int i = 0; i < source->rows; ++i)
        for (int j = 0; j < source->columns; ++j)
            *At(B, j, i) = *At(source, i, j);
    return 1;
}

int EinheitsMatrix(DMatrix* M, int n) {
    if (n < 1)
        n = 0;
    // Only the diagonal is written below, so the zeros elsewhere have to come from Create.
    M->Create(n, n);
    for (int i = 0; i < n; ++i)
        *At(M, i, i) = 1.0;
    return 1;
}

// Iterates Y := 2Y - Y * B * Y, which squares the residual I - Y * B at each step. For the 1 x 1
// matrix 2, B and Y start at 0.909, the residual is 0.174, and after one step it is 0.030. A is
// not read after B is formed and X is written last, so X may be A.
int MInvers(DMatrix* A, DMatrix* X, double tolerance, int limit) {
    const int n = A->columns;
    if (A->rows != n)
        return -1;
    if (X->columns != n)
        return -2;
    if (X->rows != n)
        return -3;

    // With B = A / (1.1 |A|_F) and Y0 = transpose(B), every eigenvalue of Y0 * B lies in (0, 1) for a regular A,
    // so Y converges quadratically to the inverse of B. For A = 0 the scale is infinite and Y turns to NaN: the
    // error then reads 0 (NaN never wins the maximum) and the loop ends.
    const double s = 1.0 / (1.1 * std::sqrt(MNorm(A)));
    DMatrix B(n, n), Y(n, n), P(n, n), Q(n, n), next(n, n), R(n, n), I;
    MatrixMultiplikation(A, s, &B);
    MatrixTransponierung(&B, &Y);
    EinheitsMatrix(&I, n);
    const size_t count = B.ElementCount();

    // Starts above a moderate tolerance so that the first step runs. With limit < 1 no step runs
    // and X becomes the scaled start value. A negative tolerance uses up all steps unless the
    // error turns NaN, because the error is never below 0.
    double err = 1.0 + tolerance;
    for (int done = 0; done < limit && err > tolerance; ++done) {
        MatrixMultiplikation(&Y, &B, &P);
        MatrixMultiplikation(&P, &Y, &Q);
        for (size_t i = 0; i < count; ++i)
            next.data[i] = 2.0 * Y.data[i] - Q.data[i];
        // The error is measured on the new iterate, which costs a third matrix product per step
        // but means that the accepted Y is the one tested.
        MatrixMultiplikation(&next, &B, &R);
        MatrixSubtraktion(&R, &I, &R);
        err = MNorm1(&R);
        // Y takes the new iterate; the old one becomes scratch space that the next step overwrites
        // completely.
        std::swap(Y, next);
    }
    // Y approximates the inverse of s * A, so one more factor s turns it into the inverse of A.
    if (X->ElementCount() == count)
        MatrixMultiplikation(&Y, s, X);
    return 1;
}

int SpaltenInterpolation(DMatrix* M, int r, int s, int a, int b, int k) {
    if (static_cast<int64_t>(s) + k > M->columns)
        return -1;
    const bool rowInside = Inside(r, M->rows);
    // A row outside gets a dummy start of 0 that is not used for access: the bounds test fails
    // first and InterpolateLine returns -1.
    const size_t rowStart = rowInside ? static_cast<size_t>(r) * static_cast<size_t>(M->columns) : 0;
    return InterpolateLine(
        M->data, s, a, b, k, [&](int64_t t) { return rowStart + static_cast<size_t>(t); },
        [&](int64_t t) { return rowInside && Inside(t, M->columns); });
}

int ZeilenInterpolation(DMatrix* M, int s, int c, int a, int b, int k) {
    if (static_cast<int64_t>(s) + k > M->rows)
        return -1;
    // Positions are rows here, so neighbours lie one full matrix row apart. The index is formed
    // after the bounds test has passed, which keeps the casts from seeing negative values.
    const size_t stride = static_cast<size_t>(std::max(M->columns, 0));
    return InterpolateLine(
        M->data, s, a, b, k, [&](int64_t t) { return static_cast<size_t>(t) * stride + static_cast<size_t>(c); },
        [&](int64_t t) { return Inside(c, M->columns) && Inside(t, M->rows); });
}

int DiagonaleLORUInterpolation(DMatrix* M, int s, int c, int a, int b, int k) {
    if (static_cast<int64_t>(s) + k > M->rows)
        return -1;
    const size_t stride = static_cast<size_t>(std::max(M->columns, 0));
    // a and b are row numbers and their columns follow from the line. With s = 2 and c = 3, an
    // anchor at row 4 sits in column 5 and one at row 0 in column 1.
    auto column = [&](int64_t t) { return static_cast<int64_t>(c) + (t - s); };
    return InterpolateLine(
        M->data, s, a, b, k,
        [&](int64_t t) { return static_cast<size_t>(t) * stride + static_cast<size_t>(column(t)); },
        [&](int64_t t) { return Inside(t, M->rows) && Inside(column(t), M->columns); });
}

int DiagonaleROLUInterpolation(DMatrix* M, int s, int c, int a, int b, int k) {
    if (static_cast<int64_t>(s) + k > M->rows)
        return -1;
    const size_t stride = static_cast<size_t>(std::max(M->columns, 0));
    // The column falls as the row grows: with s = 2 and c = 3, row 4 maps to column 1 and row 0 to
    // column 5.
    auto column = [&](int64_t t) { return static_cast<int64_t>(c) - (t - s); };
    return InterpolateLine(
        M->data, s, a, b, k,
        [&](int64_t t) { return static_cast<size_t>(t) * stride + static_cast<size_t>(column(t)); },
        [&](int64_t t) { return Inside(t, M->rows) && Inside(column(t), M->columns); });
}

// The one-dimensional case, where a position is already the element index.
int VektorInterpolation(DVektor* V, int s, int a, int b, int k) {
    if (static_cast<int64_t>(s) + k > V->n)
        return -1;
    return InterpolateLine(
        V->data, s, a, b, k, [](int64_t t) { return static_cast<size_t>(t); },
        [&](int64_t t) { return Inside(t, V->n); });
}
