#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

// Adds increment (wrapping in 16 bits) to acc(r, m) wherever the sum of rows r and r + 1 flips sharply up and
// down around column m + 1: the trace of one blinking pixel in a plane assembled from four shots. The
// accumulator is not cleared. 0; -1 (nothing added) when the sizes differ or a plane is missing.
DLX_API int BlinkerFilter4Shot(int increment, int factor, int shift, CI2Matrix* in, CI2Matrix* acc);

// Empties the list's point list and adds every map pixel above threshold as the point (row + rowOffset,
// column + columnOffset), in raster order; the point count follows. 0; -1 (list unchanged) for a missing map
// or list.
DLX_API int ExtractBlinkerPixel(int threshold, CI2Matrix* map, CBlemishPixel2* list, int columnOffset,
                                int rowOffset);

// out = max(image - black, 0), then every pixel that was at or above threshold in image is replaced by the
// point correction of BlemishKorrektur007 on out, in raster order. 0; -1 (out untouched) when the sizes differ
// or a plane is missing. out may be image.
DLX_API int SchwarzabzugMitBlinkerkorrektur(int threshold, CI2Matrix* image, CI2Matrix* black, CI2Matrix* out);
