#pragma once

#include "dravolinex/foundation/DMatrix.h"
#include "dravolinex/foundation/DVektor.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/FarbTripelVektor.h"

// Norm matrices: one colour channel of a chart laid out on the chart's grid (12 x 20 for the 240-patch chart,
// 10 x 14 for the 140-patch chart), patch (r, c) at vector index r + c * rows. The filling functions keep the
// chart's neutral reference patches and overwrite every other entry by linear interpolation (end entries
// rewritten with their own values; positions outside the anchors extrapolate).
//
// Results: 1, or -1 when a shape check fails (nothing changed then). A channel outside 0 .. 2 is a shape
// failure too.

// entry (r, c) := channel of patch r + c * rows (patch 0 where that index is past the triples). Needs at least
// 12 x 20 entries and 240 triples.
DLX_API int CC240VektorZuNormmatrix(FarbTripelVektor* patches, int channel, DMatrix* matrix);
// The same for any grid whose rows x columns equal the number of triples.
DLX_API int CCVektorZuNormmatrix(FarbTripelVektor* patches, int channel, DMatrix* matrix);
// element r + c * rows := entry (r, c) for every entry whose index is below the vector's length. Needs at least
// 12 x 20 entries and 240 elements.
DLX_API int CC240NormmatrixZuNormVektor(DMatrix* matrix, DVektor* vector);
// The same for any grid whose rows x columns equal the vector's length.
DLX_API int CCNormmatrixZuNormVektor(DMatrix* matrix, DVektor* vector);

// Border vectors with every third element known; n blocks of three (n below 1 counts as 0). A block or tail
// that would reach past the vector's end is skipped. Return 1.
// Known 0, 3, ..., 3n + 3: the blocks, then 3n .. 3n + 4 on the line through 3n and 3n + 3.
DLX_API int RandVektorInterpolation0(DVektor* v, int blocks);
// Known 1, 4, 7, ...: 0 .. 4 on the line through 1 and 4, then the blocks from 4 on.
DLX_API int RandVektorInterpolation1(DVektor* v, int blocks);
// Known 0, 3, ..., 3n: the blocks.
DLX_API int RandVektorInterpolation2(DVektor* v, int blocks);
// Known 0, 3, ..., 3n and 3n + 4: the blocks, then 3n .. 3n + 4 between 3n and 3n + 4.
DLX_API int RandVektorInterpolation3(DVektor* v, int blocks);

// Fills the interior of a block whose outermost rows and columns are known, ring by ring inward. Returns 1.
DLX_API int CCNormQuadrantInterpolation(DMatrix* block);
// The fixed scheme for a 6 x 10 block (-1 for any other shape).
DLX_API int CC240NormQuadrantInterpolation(DMatrix* block);

// Fill a norm matrix from the chart's reference patches; exactly 12 x 20 (10 x 14) or -1.
DLX_API int CC240NormMatrixBelegung0(DMatrix* matrix);
DLX_API int CC140NormMatrixBelegung0(DMatrix* matrix);
