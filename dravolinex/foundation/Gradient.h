#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

// Local gradient strength: for every pixel of value v, g is the mean absolute difference (rounded down)
// between v and its axis neighbours at distance d that lie inside the plane (four inside, three along the
// edge bands, two in the corners).
//   ParallelerGradientenBetrag:          g
//   ParallelerGradientenBetragRelativ:   ((100 g) mod 65536) / (v + 1)
//   ParallelerGradientenBetragRelativ1:  g when v > 99, else (100 g) / (v + 1), stored as its low 16 bits
// Results: 0; -1 sizes differ (or a plane is missing); -2 d < 1; -3 columns <= d; -4 rows <= d; nothing is
// written when a check fails. A distance above half the plane leaves some pixels without a neighbour in one
// direction; a pixel with no neighbour at all (both dimensions below 2d) gets g = 0. Input and output may be
// the same plane.
DLX_API int ParallelerGradientenBetrag(int d, CI2Matrix* input, CI2Matrix* output);
DLX_API int ParallelerGradientenBetragRelativ(int d, CI2Matrix* input, CI2Matrix* output);
DLX_API int ParallelerGradientenBetragRelativ1(int d, CI2Matrix* input, CI2Matrix* output);
