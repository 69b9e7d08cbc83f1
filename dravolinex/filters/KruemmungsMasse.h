#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

// Per-pixel gradient, neighbour-difference and curvature planes, used as weights by other filters. Each reads
// only the input and writes only the listed pixels of the output (the rest keep what they held); values are
// stored as their low 16 bits. Two-plane forms return 0, or -1 with nothing written when the output's shape
// differs from the input's, a plane is missing, or the plane is too small for the zero border a form writes.
//
// The "continuous" forms walk rows 1 .. R-2 over all columns in memory order, so that in the first and last
// column the horizontal and diagonal neighbours are the adjacent samples of the rows above and below; the two
// reads that would fall before and after the buffer (UL of the first, DR of the last pixel) read the nearest
// sample of the buffer instead.
// No state, no allocation; any thread may call on its own planes.

// abs(r - l) + abs(d - u) / 2, rows 1 .. R-2, continuous.
DLX_API int SchnellerGradient(CI2Matrix* in, CI2Matrix* out);
// The same at distance 2, rows 2 .. R-3, columns 2 .. C-3.
DLX_API int SchnellerGradient2(CI2Matrix* in, CI2Matrix* out);
// min(|l - c|, |r - c|, |u - c|, |d - c|), continuous.
DLX_API int MinimaleNachbarDifferenz(CI2Matrix* in, CI2Matrix* out);
// a + b, a = |UL + DR - 2c| + |UL - DR|, b = |UR + DL - 2c| + |UR - DL|, continuous.
DLX_API int DiagonalesKruemmungsMass1(CI2Matrix* in, CI2Matrix* out);
// 2ab / (a + b), 1 where a + b = 0 (a, b as above), continuous.
DLX_API int DiagonalesKruemmungsMass2(CI2Matrix* in, CI2Matrix* out);
// a + b, a = |l + r - 2c| + |l - r|, b = |u + d - 2c| + |u - d|, continuous.
DLX_API int AchsparallelesKruemmungsMass1(CI2Matrix* in, CI2Matrix* out);
// 2ab / (a + b), 1 where a + b = 0, continuous.
DLX_API int AchsparallelesKruemmungsMass2(CI2Matrix* in, CI2Matrix* out);
// |p + q - 2c| + |p - q|, p = x(r - dy, c - dx), q = x(r + dy, c + dx), rows dy .. R-1-dy, columns dx .. C-1-dx.
// -1 also for a negative step or one with which no pixel has both neighbours in the plane.
DLX_API int RichtungsKruemmungsMass1(int dx, int dy, CI2Matrix* in, CI2Matrix* out);
// |x(c+1) - x(c-1)| along rows, 0 in the outer column on each side (needs 2 columns).
DLX_API int AbsDifferenzWaagerecht(CI2Matrix* in, CI2Matrix* out);
// |x(c+2) - x(c-2)|, 0 in the two outer columns on each side (needs 4 columns).
DLX_API int AbsDifferenzWaagerecht2(CI2Matrix* in, CI2Matrix* out);
// The vertical forms of the two above (2 and 4 rows).
DLX_API int AbsDifferenzSenkrecht(CI2Matrix* in, CI2Matrix* out);
DLX_API int AbsDifferenzSenkrecht2(CI2Matrix* in, CI2Matrix* out);
// Per pair (in k, out k) as SchnellerGradient; a pair of different shapes is skipped. Always 0.
DLX_API int SchnellerGradient(CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1, CI2Matrix* out2,
                              CI2Matrix* out3);
// The three-plane form gives the gradient of SchnellerGradient per pair, as the library always has. Always 0.
DLX_API int DiagonalesKruemmungsMass1(CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1,
                                      CI2Matrix* out2, CI2Matrix* out3);
