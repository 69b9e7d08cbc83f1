#pragma once

#include "dravolinex/filters/RauschfilterLM000.h"

// The blending filter whose structure measure is the distance-2 gradient of the first low-pass, and whose
// smoothed value is a second low-pass of the input itself.
class DLX_API RauschfilterLM010 : public RauschfilterLM000 {
public:
    // out := LP1(in), work := gradient of out, out := LP2(in), blend of in and out by work against T; weight A :=
    // work. Four steps. Returns 0; throws as TPFilter.
    int FilterA(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work, int T, int m1, int r1, int m2, int r2) override;
    // The same with the blend against the smaller of a / T1 (weight A) and b / T2 (this gradient).
    int FilterB(CI2Matrix* in, CI2Matrix* out, CI2Matrix* work, int T1, int T2, int m3, int r3, int m4,
                int r4) override;

    // work := the distance-2 gradient of lp; the two outer rows and columns on each side, which the gradient
    // leaves, repeat the nearest written row or column (0 everywhere on a plane too small for any).
    static void GradientWeight(CI2Matrix* lp, CI2Matrix* work);
};
