// The edge-adaptive mask noise filter of the processing interface (6002): a member whose settings follow the
// noise block and the maximum grey value; the noise operations only run it.

#include "dravolinex/interfaces/TolunInterpolationsInterface1.h"

using I1 = TolunInterpolationsInterface1;

// The member with the caller's region and images: the mosaic form once, the three-plane form once per plane pair.
// A filter that is not set up, an output without the region's size or a failed allocation leaves that output as
// it was; the result is 0 either way.
int I1::NoiseTolun(NoiseForm form, const NoiseArgs& a) {
    lastRan_ = "CNoisefilterTOLUN";
    if (form == kNoiseBayer)
        tolun_.WorkBM(a.region, a.in[0], a.out[0]);
    else
        for (int k = 0; k < (form == kNoiseRgb ? 3 : 1); ++k)
            tolun_.Work(a.region, a.in[k], a.out[k]);
    return 0;
}
