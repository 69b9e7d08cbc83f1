#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/FarbTripelVektor.h"

// Synthetic RGB test images for checking colour processing by eye. The image size comes from the red plane;
// green and blue must hold at least as many pixels. Pixels a function does not mention keep their values.
// Each returns 1, or -1 with nothing written when a plane is missing or too small or the red plane has the
// wrong shape; an image of size below 1 returns 1 and writes nothing.

// Ramps over an n x n image (offset o, step s).
DLX_API int CreateRGBTestbild(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int offset, int step);
DLX_API int CreateRGBTestbild1(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int offset, int step);
DLX_API int CreateRGBTestbild2(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int offset, int step);
DLX_API int CreateRGBTestbild3(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int offset, int step);
// The four ramps as quadrants of size n / 2; an odd n leaves the last row and column.
DLX_API int CreateRGBTestbild4(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int offset, int step);

// The chromaticity triangle, mirrored about the main diagonal.
DLX_API int Create_rgb_Testbild(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int max);
// The lower triangle, black above it, and a marker of half size 4 for each entry of v.
DLX_API int Create_rgb_Testbild(Sensor_RGBVektor* v, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int max);
// As above on an n x n square (n = columns = rows - extraRows) with markers of half size `half`, then a grey
// strip of extraRows rows in the chromaticity of entry 113, rising toward `level`.
DLX_API int Create_rgb_Testbild(Sensor_RGBVektor* v, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int max, int half,
                                int extraRows, int level);
// The same with the strip's white entry chosen by the caller.
DLX_API int Create_rgb_Testbild(Sensor_RGBVektor* v, int whiteIndex, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b,
                                int max, int half, int extraRows, int level);
