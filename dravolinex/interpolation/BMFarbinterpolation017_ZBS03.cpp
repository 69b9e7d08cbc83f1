/*
 * Runs the single-pass kernel variant in which red and blue pixels each choose their own green
 * direction, with the cell step passed to RunInterpolate.
 */
#include "dravolinex/interpolation/BMFarbinterpolation017_ZBS03.h"

#include "dravolinex/interpolation/BMFarbinterpolation017Kernels.h"

BMFarbinterpolation017_ZBS03::BMFarbinterpolation017_ZBS03() {
    SetSinglePass();
}

int BMFarbinterpolation017_ZBS03::GetMaxRand() {
    return 6;
}

int BMFarbinterpolation017_ZBS03::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                              CI2Matrix* B) {
    return RunInterpolate(region, raw, R, G, B, [this] { BayermaskenInterpolation(); });
}

void BMFarbinterpolation017_ZBS03::BayermaskenInterpolation() {
    // The quarter of the second difference is a right shift, which rounds down: 6 adds 1, but -6
    // takes away 2.
    dlx::singlepass::RowPairOf<dlx::singlepass::kZbs03>(target_)(rawZelle_, zelleR_, zelleG_, zelleB_,
                                                                 arbeitsbereich_.columns / 2, rawColumns_, outColumns_,
                                                                 1, 16383, 1, 16383);
}
