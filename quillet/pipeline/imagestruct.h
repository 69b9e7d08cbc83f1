#pragma once
// Filling image records for planes the caller holds.

#include "quillet/api/QuilletRecords.h"

// A grey image: type 1, size and bits, the grey plane, no colour planes, the three processing state
// fields (raw correction, defects corrected, interpolated) 0. The Bayer code stays as it was.
void fill_imagestruct_gray(void* plane, int width, int height, int bits, QLET_IMAGE* image);

// A colour image: type 3, size and bits, no grey plane, the three colour planes, the same three state
// fields 0; returns the record.
QLET_IMAGE* fill_imagestruct_color(void* red, void* green, void* blue, int width, int height, int bits,
                                   QLET_IMAGE* image);
