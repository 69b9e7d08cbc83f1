/*
 * Moves one colour channel of a chart between a patch list and a grid, and fills the grid's
 * unknown patches by linear interpolation from the known ones. A caller loads the grid from the
 * triples, runs the Belegung0 function for its shape, then copies the grid back to a vector.
 * Belegung0 works from the outside in: border runs first, then inner lines that cut the grid into
 * blocks, then CCNormQuadrantInterpolation on a copy of each block. The order matters, because
 * later steps use entries written by earlier ones as anchors.
 */
#include "dravolinex/colour/ChartNormMatrix.h"

#include "dravolinex/foundation/LinearAlgebra.h"

#include <cstddef>

namespace {

double& At(DMatrix* m, int r, int c) {
    return m->data[static_cast<std::size_t>(r) * static_cast<std::size_t>(m->columns) + static_cast<std::size_t>(c)];
}

bool ValidNormChannel(int channel) {
    return channel >= 0 && channel <= 2;
}

void FillFromVector(FarbTripelVektor* patches, int channel, DMatrix* matrix) {
    for (int r = 0; r < matrix->rows; ++r)
        for (int c = 0; c < matrix->columns; ++c) {
            // Patches are numbered down the columns, with the matrix's own row count as stride: in
            // 12 rows, entry (2, 3) is patch 2 + 3 * 12 = 38. The index is formed in 64 bits so
            // that the product does not overflow int.
            const long long index = r + static_cast<long long>(c) * matrix->rows;
            const int i = index < patches->count ? static_cast<int>(index) : 0;
            At(matrix, r, c) = patches->GetElement(i)->v[channel];
        }
}

void CopyToVector(DMatrix* matrix, DVektor* vector) {
    for (int r = 0; r < matrix->rows; ++r)
        for (int c = 0; c < matrix->columns; ++c) {
            const long long index = r + static_cast<long long>(c) * matrix->rows;
            if (index < vector->n)
                vector->data[index] = At(matrix, r, c);
        }
}

// Entries first .. last (inclusive) of row r on the line through columns p and q.
void RowLine(DMatrix* m, int r, int first, int last, int p, int q) {
    SpaltenInterpolation(m, r, first, p, q, last - first + 1);
}

// Entries first .. last of column c on the line through rows p and q.
void ColumnLine(DMatrix* m, int c, int first, int last, int p, int q) {
    ZeilenInterpolation(m, first, c, p, q, last - first + 1);
}

// VektorInterpolation already skips a run past the vector's end.
void Run(DVektor* v, int first, int p, int q, int count) {
    VektorInterpolation(v, first, p, q, count);
}

void Mean(DMatrix* m, int r, int c, int r0, int c0, int r1, int c1) {
    At(m, r, c) = (At(m, r0, c0) + At(m, r1, c1)) / 2.0;
}

// Runs f on the block of m at (r, c) of the given size, copied out and back.
template <typename F> void OnBlock(DMatrix* m, int r, int c, int rows, int columns, F f) {
    DMatrix block(rows, columns);
    MatrixAusschnitt(m, &block, r, c);
    f(&block);
    MatrixEinbau(m, &block, r, c);
}

struct BorderRun {
    bool column; // a column run (else a row run)
    int index;   // the column or row
    int first;   // first row or column
    int length;
};

// Copies the runs out, lets fill work on each, writes them back in the same order.
template <typename F> void FillBorders(DMatrix* m, const BorderRun (&runs)[4], F fill) {
    // All runs are read before any is written, so a corner shared by two runs enters both with its
    // original value. On writing, the later run wins; the tables list row runs last, so corners
    // end up with the row's value.
    DVektor v[4];
    for (int k = 0; k < 4; ++k) {
        v[k].Create(runs[k].length);
        if (runs[k].column)
            SpaltenAusschnitt(m, &v[k], runs[k].first, runs[k].index);
        else
            ZeilenAusschnitt(m, &v[k], runs[k].index, runs[k].first);
    }
    for (int k = 0; k < 4; ++k)
        fill(k, &v[k]);
    for (int k = 0; k < 4; ++k) {
        if (runs[k].column)
            SpaltenEinbau(m, &v[k], runs[k].first, runs[k].index);
        else
            ZeilenEinbau(m, &v[k], runs[k].index, runs[k].first);
    }
}

} // namespace

int CC240VektorZuNormmatrix(FarbTripelVektor* patches, int channel, DMatrix* matrix) {
    if (patches == nullptr || matrix == nullptr || !ValidNormChannel(channel) || matrix->rows < 12 ||
        matrix->columns < 20 || patches->count < 240)
        return -1;
    FillFromVector(patches, channel, matrix);
    return 1;
}

int CCVektorZuNormmatrix(FarbTripelVektor* patches, int channel, DMatrix* matrix) {
    if (patches == nullptr || matrix == nullptr || !ValidNormChannel(channel) || patches->count < 1 ||
        matrix->ElementCount() != static_cast<std::size_t>(patches->count))
        return -1;
    FillFromVector(patches, channel, matrix);
    return 1;
}

int CC240NormmatrixZuNormVektor(DMatrix* matrix, DVektor* vector) {
    if (matrix == nullptr || vector == nullptr || matrix->rows < 12 || matrix->columns < 20 || vector->n < 240)
        return -1;
    CopyToVector(matrix, vector);
    return 1;
}

int CCNormmatrixZuNormVektor(DMatrix* matrix, DVektor* vector) {
    if (matrix == nullptr || vector == nullptr || vector->n < 1 ||
        matrix->ElementCount() != static_cast<std::size_t>(vector->n))
        return -1;
    CopyToVector(matrix, vector);
    return 1;
}

int RandVektorInterpolation0(DVektor* v, int blocks) {
    if (v == nullptr)
        return -1;
    const int n = blocks < 1 ? 0 : blocks;
    for (int i = 0; i < n; ++i)
        Run(v, 3 * i, 3 * i, 3 * i + 3, 4);
    // With two blocks this covers 6 to 10 on the line through 6 and 9: values 30 and 36 there give
    // 38 for element 10. The vector then needs at least 11 elements, or the run is skipped.
    Run(v, 3 * n, 3 * n, 3 * n + 3, 5);
    return 1;
}

int RandVektorInterpolation1(DVektor* v, int blocks) {
    if (v == nullptr)
        return -1;
    Run(v, 0, 1, 4, 5);
    for (int i = 0; i < blocks; ++i)
        Run(v, 4 + 3 * i, 4 + 3 * i, 7 + 3 * i, 4);
    return 1;
}

int RandVektorInterpolation2(DVektor* v, int blocks) {
    if (v == nullptr)
        return -1;
    for (int i = 0; i < blocks; ++i)
        Run(v, 3 * i, 3 * i, 3 * i + 3, 4);
    return 1;
}

int RandVektorInterpolation3(DVektor* v, int blocks) {
    if (v == nullptr)
        return -1;
    const int n = blocks < 1 ? 0 : blocks;
    for (int i = 0; i < n; ++i)
        Run(v, 3 * i, 3 * i, 3 * i + 3, 4);
    Run(v, 3 * n, 3 * n, 3 * n + 4, 5);
    return 1;
}

// t, b, l and r bound the part still unknown; the entries just outside them are known at the start
// of each pass. A pass sets the four corners, then completes two opposite sides and moves only
// those inward. A 6 x 5 block starts with rows 1 to 4 and columns 1 to 3, so w = 2 is below h = 3:
// rows 1 and 4 are completed, and rows 2 and 3 remain.
int CCNormQuadrantInterpolation(DMatrix* m) {
    if (m == nullptr)
        return -1;
    int t = 1, b = m->rows - 2, l = 1, r = m->columns - 2;
    while (t < b && l < r) {
        Mean(m, t, l, t - 1, l + 1, t + 1, l - 1);
        Mean(m, b, r, b - 1, r + 1, b + 1, r - 1);
        Mean(m, b, l, b - 1, l - 1, b + 1, l + 1);
        Mean(m, t, r, t - 1, r - 1, t + 1, r + 1);
        const int w = r - l, h = b - t;
        if (w < h) {
            if (w < 2) {
                for (int i = t + 1; i <= b - 1; ++i)
                    RowLine(m, i, l - 1, r, l - 1, r + 1);
                b = t;
                break;
            }
            RowLine(m, t, l, r - 1, l, r);
            RowLine(m, b, l, r - 1, l, r);
            ++t;
            --b;
        } else {
            if (h < 2) {
                for (int j = l + 1; j <= r - 1; ++j)
                    ColumnLine(m, j, t - 1, b, t - 1, b + 1);
                r = l;
                break;
            }
            ColumnLine(m, l, t, b - 1, t, b);
            ColumnLine(m, r, t, b - 1, t, b);
            ++l;
            --r;
        }
    }
    // A strip one entry wide has no separate corners, so each of its entries is the mean of the
    // neighbours on either side.
    if (t < b && l == r) {
        for (int i = t; i <= b; ++i)
            Mean(m, i, l, i, l - 1, i, l + 1);
    } else if (l < r && t == b) {
        for (int j = l; j <= r; ++j)
            Mean(m, t, j, t - 1, j, t + 1, j);
    }
    return 1;
}

int CC240NormQuadrantInterpolation(DMatrix* m) {
    if (m == nullptr || m->rows != 6 || m->columns != 10)
        return -1;
    // Works from both ends towards the middle. For t = 1, entry (1, 2) needs (2, 1), which the
    // column line of t = 0 wrote, so corner means and column lines cannot be split into separate
    // loops.
    for (int t = 0; t < 4; ++t) {
        Mean(m, 1, t + 1, 0, t + 2, 2, t);
        Mean(m, 4, 8 - t, 3, 9 - t, 5, 7 - t);
        Mean(m, 4, t + 1, 3, t, 5, t + 2);
        Mean(m, 1, 8 - t, 0, 7 - t, 2, 9 - t);
        ColumnLine(m, t + 1, 2, 3, 1, 4);
        ColumnLine(m, 8 - t, 2, 3, 1, 4);
    }
    return 1;
}

int CC240NormMatrixBelegung0(DMatrix* m) {
    if (m == nullptr || m->rows != 12 || m->columns != 20)
        return -1;
    // The side runs are 11 long and staggered: column 0 stops at row 10 and column 19 starts at
    // row 1. The corners (11, 0) and (0, 19) come from the extrapolated ends of the row runs.
    const BorderRun runs[4] = {{true, 0, 0, 11}, {true, 19, 1, 11}, {false, 0, 0, 20}, {false, 11, 0, 20}};
    FillBorders(m, runs, [](int k, DVektor* v) {
        if (k == 0)
            RandVektorInterpolation0(v, 2); // rows 0, 3, 6, 9 known; row 10 extrapolated
        else if (k == 1)
            RandVektorInterpolation1(v, 2); // rows 2, 5, 8, 11 known; row 1 extrapolated
        else if (k == 2)
            RandVektorInterpolation0(v, 5); // columns 0 .. 18 known; column 19 extrapolated
        else
            RandVektorInterpolation1(v, 5); // columns 1 .. 19 known; column 0 extrapolated
    });

    // The rows and columns on both sides of the centre complete the borders of the four quarters.
    // Entries (5, 9), (5, 10), (6, 9) and (6, 10) serve as anchors and must hold reference values,
    // as no earlier step sets them.
    RowLine(m, 5, 0, 9, 0, 9);
    RowLine(m, 6, 0, 9, 0, 9);
    RowLine(m, 5, 10, 19, 10, 19);
    RowLine(m, 6, 10, 19, 10, 19);
    ColumnLine(m, 9, 0, 5, 0, 5);
    ColumnLine(m, 10, 0, 5, 0, 5);
    ColumnLine(m, 9, 6, 11, 6, 11);
    ColumnLine(m, 10, 6, 11, 6, 11);

    const int quarters[4][2] = {{0, 0}, {0, 10}, {6, 0}, {6, 10}};
    for (const auto& q : quarters)
        OnBlock(m, q[0], q[1], 6, 10, [](DMatrix* block) { CCNormQuadrantInterpolation(block); });
    return 1;
}

int CC140NormMatrixBelegung0(DMatrix* m) {
    if (m == nullptr || m->rows != 10 || m->columns != 14)
        return -1;
    const BorderRun runs[4] = {{true, 0, 0, 10}, {true, 13, 0, 10}, {false, 0, 0, 14}, {false, 9, 0, 14}};
    FillBorders(m, runs, [](int k, DVektor* v) {
        if (k < 2)
            RandVektorInterpolation2(v, 3); // rows 0, 3, 6, 9 known
        else
            RandVektorInterpolation3(v, 3); // columns 0, 3, 6, 9, 13 known
    });

    // Entries (4, 4) and (5, 9) are the inner reference anchors. The last two lines also need (4,
    // 9) and (5, 4), which the column lines produce, so they must stay last.
    RowLine(m, 4, 0, 4, 0, 4);
    RowLine(m, 5, 9, 13, 9, 13);
    ColumnLine(m, 4, 0, 4, 0, 4);
    ColumnLine(m, 4, 4, 9, 4, 9);
    ColumnLine(m, 9, 0, 5, 0, 5);
    ColumnLine(m, 9, 5, 9, 5, 9);
    RowLine(m, 4, 4, 9, 4, 9);
    RowLine(m, 5, 4, 9, 4, 9);

    // Row, column, height and width of each block. Neighbours overlap only along lines filled
    // above, for example row 4 in columns 0 to 4.
    const int blocks[6][4] = {{0, 0, 5, 5}, {5, 9, 5, 5}, {4, 0, 6, 5}, {0, 9, 6, 5}, {0, 4, 5, 6}, {5, 4, 5, 6}};
    for (const auto& b : blocks)
        OnBlock(m, b[0], b[1], b[2], b[3], [](DMatrix* block) { CCNormQuadrantInterpolation(block); });
    return 1;
}
