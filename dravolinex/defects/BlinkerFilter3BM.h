#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

// Same-colour contrast filters of a raw Bayer mosaic. The contrast of a pixel X to a same-colour neighbour N (two
// rows and/or two columns away) is rel = |X - N| * 1024 / (min(X, N) + k), truncated. Centres are the pixels of
// rows 2 .. rows - 3 and columns 4 .. columns - 3, so all eight neighbours lie inside the plane for every width.
// The neighbours are taken in the order W, N, NE, NW, E, S, SW, SE; W decides the side: when W > X every other
// neighbour must be >= X, otherwise < X. Values are stored saturated at 65535.
//
// Both return -1 and write nothing when threshold < 1, k < 1, a plane is missing or has no buffer, or the planes
// differ in size; otherwise they clear the output and return 1. Input and output must be different planes.
// Any thread may call; calls share nothing.

// A centre on the same side of all eight neighbours with every rel > threshold gets the smallest rel; others 0.
DLX_API int BlinkerFilter3BM(int threshold, int k, CI2Matrix* in, CI2Matrix* out);
