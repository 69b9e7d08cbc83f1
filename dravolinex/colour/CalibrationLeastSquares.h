#pragma once

#include "dravolinex/colour/RGBErweiterungVektor.h"
#include "dravolinex/colour/XYZGewichtVektor.h"
#include "dravolinex/foundation/CIE_Types.h"
#include "dravolinex/foundation/DMatrix.h"
#include "dravolinex/foundation/DVektor.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/FarbTripelVektor.h"

// Least squares for the coefficient matrix K (3 rows, one column per term) that maps the term vector t_i of
// each patch to its reference triple y_i. L is GetRGBLen of the term list, N its AnzElemente, w_i the weight
// element of patch i (GetElement, so a short weight list repeats its element 0). Every sum runs over the
// patches in increasing order from 0 and multiplies its factors left to right as written. The inverses are
// the Newton-Schulz iterates of MInvers, so results hold to that tolerance and a singular normal matrix gives a
// pseudo-inverse-like result rather than a refusal. A function that refuses writes nothing.

// The solvers.
// Per channel c = 0, 1, 2, the weighted normal equations A k_c = b with A[j][k] = sum w_ic t_i[j] t_i[k] and
// b[j] = sum w_ic t_i[j] y_ic, A inverted by MInvers(1e-6, 1000); row c of K := k_c.
// Returns 1; -1 when K is not 3 x L, -2 when N differs from the count of y (K unchanged in both cases); -3 when
// a channel has no information (all its weights 0, or a solution that is not finite): that row of K is then 0
// and the other rows are written as usual.
DLX_API int CCKoeffizientenMatrixMitG(FarbTripelVektor* y, RGBErweiterungVektor* t, XYZGewichtVektor* w, DMatrix* K);
// Channels 0 and 2 on t2 (L2 terms), channel 1 on t1 (L1 <= L2 terms); row 1 of K is k_1 followed by zeros.
// Results as above, -1 when K is not 3 x L2 or L1 > L2, -2 when either list differs from y in its count.
DLX_API int CCKoeffizientenMatrixMitG(FarbTripelVektor* y, RGBErweiterungVektor* t1, RGBErweiterungVektor* t2,
                                      XYZGewichtVektor* w, DMatrix* K);
// The coupled fit in linearised L*a*b* around each patch's reference against white (Lab derivatives over a step
// of +-1), all three rows at once through one 3L x 3L system inverted by MInvers(1e-4, 1000). Returns 1; -1 when
// K is not 3 x L, -2 when N differs from the count of xyz (K unchanged); -3 when the system has no information
// or no finite solution (K := 0).
DLX_API int CCKoeffizientenMatrix_Krl(CIE_XYZVektor* xyz, RGBErweiterungVektor* t, CIE_XYZ* white, DMatrix* K);

// Building blocks of the solvers.
// A[j][k] = sum w_ic t_i[j] t_i[k]. -1 when A is not square, -2 when its size is not L, -3 when c is not 0, 1, 2.
DLX_API int CCStatistikMatrixMitG(RGBErweiterungVektor* t, XYZGewichtVektor* w, int c, DMatrix* A);
// b[j] = sum w_ic t_i[j] y_ic. -1 when N differs from the count of y or L from the length of b, -3 when c is
// not 0, 1, 2.
DLX_API int CCStatistikVektorMitG(FarbTripelVektor* y, RGBErweiterungVektor* t, XYZGewichtVektor* w, int c, DVektor* b);
// The rows of K := k0, k1, k2. -1 when k1, -2 when k2 is not as long as k0, -3 when K has not that many
// columns, -4 when K has not 3 rows.
DLX_API int CCVektorZusammenfassung(DVektor* k0, DVektor* k1, DVektor* k2, DMatrix* K);
// The same with k1 no longer than k0 and row 1 padded with zeros; -1 when k1 is longer than k0.
DLX_API int CCVektorZusammenfassung1(DVektor* k0, DVektor* k1, DVektor* k2, DMatrix* K);
// out[i] = a[i] b[i] for i below the length of a. -1 when b or out is shorter than a.
DLX_API int CCWichtungsVektor_Krl(DVektor* a, DVektor* b, DVektor* out);
// M[j][k] = sum g[i] t_i[j] t_i[k]. -1 when M is not square, -2 when its size is not L, -3 when g is shorter
// than N.
DLX_API int CCStatistikTeilMatrixKrl(RGBErweiterungVektor* t, DVektor* g, DMatrix* M);
// out[j] = sum (g1[i] X_i + g2[i] Y_i) t_i[j].
DLX_API int CCStatistikVektor_XKrl(CIE_XYZVektor* xyz, RGBErweiterungVektor* t, DVektor* g1, DVektor* g2, DVektor* out);
// out[j] = sum (g1[i] X_i + g2[i] Y_i + g3[i] Z_i) t_i[j].
DLX_API int CCStatistikVektor_YKrl(CIE_XYZVektor* xyz, RGBErweiterungVektor* t, DVektor* g1, DVektor* g2, DVektor* g3,
                                   DVektor* out);
// out[j] = sum (g1[i] Y_i + g2[i] Z_i) t_i[j].
// The three vector forms: -1 when N differs from the count of xyz or L from the length of out, -2 when a g is
// shorter than N, else 1.
DLX_API int CCStatistikVektor_ZKrl(CIE_XYZVektor* xyz, RGBErweiterungVektor* t, DVektor* g1, DVektor* g2, DVektor* out);
// M := the 3L x 3L block matrix [XX XY 0; XY YY YZ; 0 YZ ZZ] (L the size of XX). -1 when XX is not square, -2
// when another block is not L x L (M unchanged in both cases).
DLX_API int CCMatrixZusammenbau_Krl(DMatrix* XX, DMatrix* XY, DMatrix* YY, DMatrix* YZ, DMatrix* ZZ, DMatrix* M);
// out := bX, bY, bZ one after the other (3n values, n the length of bX). -1 when bY or bZ is not as long as bX.
DLX_API int CCVektorZusammenbau_Krl(DVektor* bX, DVektor* bY, DVektor* bZ, DVektor* out);
// K := v, row-major. -1 when the length of v is not rows x columns of K, -2 when K has not 3 rows.
DLX_API int CCVektorMatrixTransformation_Krl(DVektor* v, DMatrix* K);
