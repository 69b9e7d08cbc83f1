#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/DMatrix.h"
#include "dravolinex/foundation/DVektor.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/FarbTripelVektor.h"

// Chart shading correction. The first vector or matrix is the reference (nominal values), the second the
// measurement; channel c of one pairs with channel c of the other. A shading factor is the ratio of the filled
// nominal field to the filled measured field, scaled to 1 at the chart's centre: entry (4, 4) of the 10 x 14
// grid, the four entries (5, 9), (5, 10), (6, 9), (6, 10) of the 12 x 20 grid.
//
// Building blocks: 1, or -1 (nothing changed) on a shape mismatch.
// measured[i] := reference[i] / measured[i] * measured(4, 4) / reference(4, 4). The reference must be 10 x 14
// and the measured matrix hold at least as many entries (read in the reference's layout).
DLX_API int CC140NormMatrixXyzRgb0(DMatrix* reference, DMatrix* measured);
// As above with the sums of the four central entries; a 12 x 20 reference.
DLX_API int CC240NormMatrixXyzRgb0(DMatrix* reference, DMatrix* measured);
// measured[i] := reference[i] / measured[i] * (d2 / d1); a 12 x 20 reference.
DLX_API int CC240NormMatrixXyzRgb1(DMatrix* reference, DMatrix* measured, double d1, double d2);
// image[i] := (maximum / matrix(row, column)) * matrix[i], truncated toward zero and saturated to 0 .. 65535
// (NaN stores 0). The image must have the matrix's shape and (row, column) lie inside it.
DLX_API int CCNormmatrixZuBildMatrix(int maximum, int row, int column, DMatrix* matrix, CI2Matrix* image);
// Channel of patch k multiplied by norm[k] for k below 240 (at least 240 triples and elements needed).
DLX_API int CC240Normierung0(FarbTripelVektor* patches, DVektor* norm, int channel);
// The same for every k below the norm vector's length (at least that many triples needed).
DLX_API int CCNormierung0(FarbTripelVektor* patches, DVektor* norm, int channel);

// The chart functions return 1 and report nothing. Vectors shorter than the grid (140 or 240 triples) leave
// everything unchanged; longer ones use their first grid-sized part. A factor that is not a positive finite
// number (a zero field entry) counts as 1, so no patch is scaled by infinity, zero or a negative value.
// Shading images: factor x 10000 / factor at the image centre ((4, 4), or (6, 10) for the 240-patch chart),
// truncated and saturated to 0 .. 65535; an image of the wrong shape is left untouched, the others are written.
DLX_API int CC140ShadingMatrix(FarbTripelVektor* reference, FarbTripelVektor* measured, CI2Matrix* image0,
                               CI2Matrix* image1, CI2Matrix* image2);
DLX_API int CC240ShadingMatrix(FarbTripelVektor* reference, FarbTripelVektor* measured, CI2Matrix* image0,
                               CI2Matrix* image1, CI2Matrix* image2);
// Multiplies every channel of the measured patches by its shading factor, in place.
DLX_API int CC140Kalibrierung2(FarbTripelVektor* reference, FarbTripelVektor* measured);
DLX_API int CC240Kalibrierung2(FarbTripelVektor* reference, FarbTripelVektor* measured);
