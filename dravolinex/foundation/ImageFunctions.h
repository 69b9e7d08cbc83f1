#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

// Whole-plane pixel operations: arithmetic between planes, statistics, thresholds, copies and conversions,
// windows, borders and the four sites of a Bayer mosaic. None of them allocates, throws, reports progress or
// keeps state; any of them may run on several threads at once on different planes.
//
// Conventions: two planes have one size when rows and columns are equal; a plane of zero pixels is fine, a null
// plane pointer or a non-empty plane without a buffer counts as a size mismatch. Arithmetic runs on the 16-bit
// values in wide integers, so no product or sum overflows; a result outside 0..65535 is stored as its low 16 bits
// unless the function says it clamps. Where a target is also an operand each pixel is read before it is written.
// Limits and values above 65535 clamp at 65535 (a 16-bit plane cannot hold more).

// --- Two-plane arithmetic: the second plane is the target. 0, or -1 when the sizes differ.

// B := min(A + B, limit). -1 when limit < 2 (checked first) or the sizes differ.
DLX_API int BildSumme(int limit, CI2Matrix* A, CI2Matrix* B);
// B := (A + B) >> shift, a shift of 32 giving 0. -1 for shift < 0, -2 for shift > 32 (both before the sizes).
DLX_API int BildSummeShift(int shift, CI2Matrix* A, CI2Matrix* B);
// B := |A - B|.
DLX_API int BildDifferenzAbsolut(CI2Matrix* A, CI2Matrix* B);
// B := |A - B|, the same as BildDifferenzAbsolut.
DLX_API int BildDifferenzBetrag(CI2Matrix* A, CI2Matrix* B);
// C := |A - B|; -1 unless all three have one size.
DLX_API int BildDifferenzBetrag(CI2Matrix* A, CI2Matrix* B, CI2Matrix* C);
// B := |100 (A - B) / max(B, 1)|, the quotient truncated toward zero, low 16 bits stored.
DLX_API int BildDifferenzRelativ(CI2Matrix* A, CI2Matrix* B);
// B := max(A - B, 0).
DLX_API int BildDifferenzPlusNull(CI2Matrix* A, CI2Matrix* B);
// A := max(A - B, 0): here the first plane is the target.
DLX_API int BildDifferenzPlusNull_1(CI2Matrix* A, CI2Matrix* B);
// B := min(A * B, limit), the product taken exactly; a negative limit gives 0.
DLX_API int BildProdukt(int limit, CI2Matrix* A, CI2Matrix* B);
// B := A * B, low 16 bits.
DLX_API int BildProdukt(CI2Matrix* A, CI2Matrix* B);
// B := (A * B) >> shift of the exact product, low 16 bits; a negative shift counts as 0, 32 or more gives 0.
DLX_API int BildProduktShift(int shift, CI2Matrix* A, CI2Matrix* B);
// B := floor((a A + b B) / (a + b)), the weighted blend of a new frame A into an accumulated frame B.
// 0; 1 when a < 1, 2 when b < 1, 3 when the sizes differ (columns compared first); the target is then untouched.
DLX_API int BildTiefpass(int a, int b, CI2Matrix* A, CI2Matrix* B);

// --- One-plane operations, in place.

// pixel := max(limit - pixel, 0); a limit below 1 is first replaced by the plane's largest pixel. Always 1.
DLX_API int GrauwertKomplement(int limit, CI2Matrix* plane);
// pixel := low when pixel < threshold, else high (negative values count as 0). 0; -1 for a plane without buffer.
DLX_API int Digitalisierung(int threshold, int low, int high, CI2Matrix* plane);
// pixel := below when pixel < lower, above when pixel > upper, between otherwise (negative values count as 0).
// 0; -1 for a plane without buffer.
DLX_API int Segmentierung0(int lower, int upper, int below, int between, int above, CI2Matrix* plane);

// --- Statistics: 0, or -1 for a plane without pixels (outputs then as stated).

DLX_API int BildMaximum(CI2Matrix* plane, int& maximum);               // maximum untouched on -1
DLX_API int BildMinimum(CI2Matrix* plane, int& minimum);               // minimum untouched on -1
DLX_API int BildExtrema(CI2Matrix* plane, int& minimum, int& maximum); // both untouched on -1
// mean := -1.0, then the sum of all pixels divided by rows * columns.
DLX_API int BildMittelwert(CI2Matrix* plane, double& mean);

// --- Copies and conversions (target last): 0, or -1 when the sizes do not fit.

// Copies all pixels; nothing is copied when both planes share one buffer.
DLX_API int SchnelleBildCopy(CI2Matrix* source, CI2Matrix* target);
DLX_API int SchnelleBildCopy(CI1Matrix* source, CI1Matrix* target);
// target := source, widened.
DLX_API int Convert(CI1Matrix* source, CI2Matrix* target);
// target := min(source, 255).
DLX_API int Convert(CI2Matrix* source, CI1Matrix* target);
// Transposition: target(c, r) := source(r, c). -1 unless the target has the swapped size; a square plane may be
// its own target (transposed in place), a non-square one may not (-1).
DLX_API int BildSpiegelung(CI2Matrix* source, CI2Matrix* target);
// Fills the whole target from the window of target size whose top left pixel is the area's (first row, first
// column) in the source. -1 when that window does not lie inside the source; nothing is copied then.
DLX_API int BVA_CopyMatrix(CBereich* area, CI2Matrix* source, CI2Matrix* target);
// Copies the area of the source into the target with its top left pixel at the point. -1 when a coordinate is
// negative, the area is empty, or it does not fit into the source or, at the point, into the target.
DLX_API int BVA_CopyMatrix(CBereich* area, CI2Matrix* source, CPunkt* point, CI2Matrix* target);

// --- Borders, Bayer sites and resampling.

// Fills the plane outside the area with the mirror images of the area's edge rows and columns (the edge itself
// repeated once outside). -1 unless the area holds the plane centre (rows / 2, columns / 2); 0.
DLX_API int BVA_RandSpiegelung(CBereich* area, CI2Matrix* plane);
// Sets every pixel outside the area to max(value, 0) in A, B and C. 0; -1 when B or C does not have A's size.
DLX_API int SetMatrixRand(CBereich* area, int value, CI2Matrix* A, CI2Matrix* B, CI2Matrix* C);
// Bayer site k (0..3: row parity k / 2, column parity k % 2) of the mosaic into a half-size plane:
// plane(i, j) := mosaic(k / 2 + 2 i, k % 2 + 2 j) for i < mosaic rows / 2, j < mosaic columns / 2.
// -1 when the plane has fewer rows or columns than that, or k is not a site; nothing is copied then.
DLX_API int ExtractFarbeAusBayermatrix(int site, CI2Matrix* mosaic, CI2Matrix* plane);
// The reverse: writes the half-size plane into site k of the mosaic, leaving the other three sites alone.
DLX_API int CopyFarbeInBayermatrix(int site, CI2Matrix* plane, CI2Matrix* mosaic);
// target(i, j) := source(firstRow + i step, firstColumn + j step) over the block that both the target and the
// sampled source rows and columns cover; the rest of the target stays. -1 when step < 2, -2 when the target has
// no rows or no columns; 0.
DLX_API int BildUnterAbtastung(int step, int firstRow, int firstColumn, CI2Matrix* source, CI2Matrix* target);
