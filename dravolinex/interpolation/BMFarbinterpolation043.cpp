/*
 * Hands one row pair to the kernel that RowPairOf picks for target_, with separate raw and output
 * strides and the stored bounds passed for both of its limit pairs.
 */
#include "dravolinex/interpolation/BMFarbinterpolation043.h"

#include "dravolinex/interpolation/BMFarbinterpolation017Kernels.h"

BMFarbinterpolation043::BMFarbinterpolation043() : KlemmMin_(ClampLow()), KlemmMax_(ClampHigh()) {}

void BMFarbinterpolation043::BayermaskenInterpolation() {
    dlx::singlepass::RowPairOf<dlx::singlepass::k043>(target_)(rawZelle_, zelleR_, zelleG_, zelleB_, CellsPerRowPair(),
                                                               rawColumns_, outColumns_, KlemmMin_, KlemmMax_,
                                                               KlemmMin_, KlemmMax_);
}
