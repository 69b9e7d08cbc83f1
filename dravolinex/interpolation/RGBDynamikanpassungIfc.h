#pragma once

#include "dravolinex/foundation/CI2Matrix.h"

// Dynamic range adaptation of an RGB image held as three 16-bit planes, in place: a black level derived from the
// caller's level L is removed, the rest stretched to the full range, and the luminance of every pixel mapped
// through a line that sends the stretched level to a lower target and keeps the maximum, all three channels of
// the pixel scaled by the same gain. The processing interface owns one object and replaces it when the variant
// changes. One caller at a time.
class RGBDynamikanpassungIfc {
public:
    virtual ~RGBDynamikanpassungIfc() = default;
    // Adapts P1 (red), P2 (green), P3 (blue) in place over the size of P1. Returns 0.
    virtual int DynamikanpassungMitEntsaettigung(int level, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3) = 0;
    // Doubles 0 to 4: target fraction, black fraction, red, green and blue weight. Returns 0.
    virtual int SetParameter(int* ints, double* doubles) = 0;
    // Writes the same five doubles back. Returns 0.
    virtual int GetParameter(int* ints, double* doubles) = 0;
    // Int 0: the maximum. Returns 0.
    virtual int SetParameterAllgemein(int* ints, double* doubles) = 0;
};
