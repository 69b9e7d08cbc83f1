#pragma once

#include "dravolinex/interpolation/RGBDynamikanpassung000.h"

// The same adaptation in single precision throughout, the division by the luminance replaced by the process-wide
// reciprocal table at the luminance truncated to [1, min(M, 262143)]; the luminance is not raised to 1 here.
class RGBDynamikanpassung001 : public RGBDynamikanpassung000 {
public:
    int DynamikanpassungMitEntsaettigung(int level, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3) override;
};
