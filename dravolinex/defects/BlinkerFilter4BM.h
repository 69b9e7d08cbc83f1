#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

// The tolerant form of BlinkerFilter3BM (same centres, order, side rule, checks and results): a neighbour misses
// when rel < threshold or it lies on the other side (W misses only by its rel). A centre is accepted while fewer
// than misses neighbours miss and then gets 1 + the smallest rel of all eight, so every accepted centre is
// non-zero; misses below 1 accept nothing.
DLX_API int BlinkerFilter4BM(int threshold, int k, int misses, CI2Matrix* in, CI2Matrix* out);
