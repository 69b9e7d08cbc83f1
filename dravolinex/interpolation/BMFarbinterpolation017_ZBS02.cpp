/*
 * Runs the single-pass kernel variant in which the red pixel also steers the green at blue;
 * RunInterpolate receives the cell step as a callback.
 */
#include "dravolinex/interpolation/BMFarbinterpolation017_ZBS02.h"

#include "dravolinex/interpolation/BMFarbinterpolation017Kernels.h"

BMFarbinterpolation017_ZBS02::BMFarbinterpolation017_ZBS02() {
    SetSinglePass();
}

int BMFarbinterpolation017_ZBS02::GetMaxRand() {
    return 6;
}

int BMFarbinterpolation017_ZBS02::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                              CI2Matrix* B) {
    return RunInterpolate(region, raw, R, G, B, [this] { BayermaskenInterpolation(); });
}

void BMFarbinterpolation017_ZBS02::BayermaskenInterpolation() {
    // A row pair of 640 columns makes 320 cells. The limits bound computed values only; measured
    // ones are copied unchanged.
    dlx::singlepass::RowPairOf<dlx::singlepass::kZbs02>(target_)(rawZelle_, zelleR_, zelleG_, zelleB_,
                                                                 arbeitsbereich_.columns / 2, rawColumns_, outColumns_,
                                                                 1, 16383, 1, 16383);
}
