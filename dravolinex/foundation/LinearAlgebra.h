#pragma once

#include "dravolinex/foundation/DMatrix.h"
#include "dravolinex/foundation/DVektor.h"

// Free functions on DMatrix and DVektor. Each returns 1 on success and -1, -2, -3 for its first, second and third
// failed size test (in the order listed at each function); on a failure nothing is written. Sums for one result
// element start at 0.0 and add their terms in increasing index order. Indices that would reach outside a matrix
// or vector give -1 as well. An output may be the same object as an input. All functions may be called from
// several threads on distinct objects.

// S := the block of M whose top left element is (r, c) and whose size is S's. -1 when the block leaves M.
int MatrixAusschnitt(DMatrix* M, DMatrix* S, int r, int c);
// The block of M at (r, c) := S. -1 when the block leaves M.
int MatrixEinbau(DMatrix* M, DMatrix* S, int r, int c);
// V[i] := M(r, c + i) for i < V.n. -1 when c + V.n > M.columns or r >= M.rows (or r, c negative).
int ZeilenAusschnitt(DMatrix* M, DVektor* V, int r, int c);
// M(r, c + i) := V[i]; checks as ZeilenAusschnitt.
int ZeilenEinbau(DMatrix* M, DVektor* V, int r, int c);
// V[i] := M(r + i, c) for i < V.n. -1 when r + V.n > M.rows or c >= M.columns (or r, c negative).
int SpaltenAusschnitt(DMatrix* M, DVektor* V, int r, int c);
// M(r + i, c) := V[i]; checks as SpaltenAusschnitt.
int SpaltenEinbau(DMatrix* M, DVektor* V, int r, int c);

// Sum of the squares of all elements (the squared Frobenius norm); 0.0 for an empty matrix.
double MNorm(DMatrix* M);
// Largest absolute element; 0.0 for an empty matrix.
double MNorm1(DMatrix* M);

// B := s * A element by element. -1 when the element counts differ.
int MatrixMultiplikation(DMatrix* A, double s, DMatrix* B);
// C := A * B. -1 when A.columns != B.rows, -2 when A.rows != C.rows, -3 when B.columns != C.columns.
int MatrixMultiplikation(DMatrix* A, DMatrix* B, DMatrix* C);
// w := M * v. -1 when M.columns != v.n, -2 when M.rows != w.n.
int MatrixVektorMultiplikation(DMatrix* M, DVektor* v, DVektor* w);
// C := A + B and C := A - B element by element. -1 when the element counts of A, B and C are not all equal.
int MatrixAddition(DMatrix* A, DMatrix* B, DMatrix* C);
int MatrixSubtraktion(DMatrix* A, DMatrix* B, DMatrix* C);
// c := a + b. -1 unless all three lengths are equal.
int VektorAddition(DVektor* a, DVektor* b, DVektor* c);
// B := transpose of A. -1 when A.columns != B.rows, -2 when A.rows != B.columns.
int MatrixTransponierung(DMatrix* A, DMatrix* B);
// M := the n x n identity (empty when n < 1); returns 1.
int EinheitsMatrix(DMatrix* M, int n);

// X := an approximate inverse of A by the Newton-Schulz iteration, started from the transpose of A scaled by
// 1 / (1.1 * Frobenius norm), run while fewer than limit steps are done and the largest element of
// Y * B - I exceeds tolerance. -1 when A is not square, -2 when X.columns differs from A's size, -3 when X.rows
// does. Returns 1 whether or not the tolerance was reached: a singular A yields a result that is no inverse,
// an all-zero A yields NaNs; the loop always ends.
int MInvers(DMatrix* A, DMatrix* X, double tolerance, int limit);

// Line interpolations: both anchor values and the slope are taken before anything is written, so the anchors
// may lie inside the filled range; a start before an anchor extrapolates.
// Along row r: M(r, s + i) := M(r, a) + (s + i - a) * slope for i < k, slope = (M(r, b) - M(r, a)) / (b - a).
// -1 when s + k > M.columns.
int SpaltenInterpolation(DMatrix* M, int r, int s, int a, int b, int k);
// Down column c: M(s + i, c) from the anchors M(a, c), M(b, c). -1 when s + k > M.rows.
int ZeilenInterpolation(DMatrix* M, int s, int c, int a, int b, int k);
// Along the diagonal down and to the right through (s, c): elements (s + i, c + i); the anchor of row t lies
// at column c + t - s. -1 when s + k > M.rows.
int DiagonaleLORUInterpolation(DMatrix* M, int s, int c, int a, int b, int k);
// Along the diagonal down and to the left through (s, c): elements (s + i, c - i); the anchor of row t lies at
// column c - (t - s). -1 when s + k > M.rows.
int DiagonaleROLUInterpolation(DMatrix* M, int s, int c, int a, int b, int k);
// V[s + i] := V[a] + (s + i - a) * (V[b] - V[a]) / (b - a). -1 when s + k > V.n.
int VektorInterpolation(DVektor* V, int s, int a, int b, int k);
