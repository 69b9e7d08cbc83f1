/*
 * Interpolates one region in a single pass. Interpolate stores the planes in members, lets the
 * parameter and area checks decide whether to go on, and gives RunSinglePass the cell step as a
 * callback. That step takes its cell pointers from members, so it belongs inside the pass.
 */
#include "dravolinex/interpolation/BMFarbinterpolation017.h"

#include "dravolinex/interpolation/BMFarbinterpolation017Kernels.h"

#include <algorithm>

BMFarbinterpolation017::BMFarbinterpolation017() {
    Passanzahl = 1;
    Passrand[0] = 2;
    PassPixelProEinheit[0] = 10000;
}

int BMFarbinterpolation017::GetMaxRand() {
    return 6;
}

int BMFarbinterpolation017::ClampLow() const noexcept {
    return std::clamp(MinGrauwert, 0, 65535);
}

int BMFarbinterpolation017::ClampHigh() const noexcept {
    return std::clamp(MaxGrauwert, 0, 65535);
}

void BMFarbinterpolation017::MirrorTrim(int& top, int& left, int& bottom, int& right) const {
    top = left = bottom = right = 1;
}

int BMFarbinterpolation017::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                        CI2Matrix* B) {
    region_ = region;
    raw_ = raw;
    red_ = R;
    green_ = G;
    blue_ = B;
    if (const int r = ParameterInitUndCheck(); r != 0) {
        ParameterExit();
        return r;
    }
    if (!AreaHoldsPasses()) {
        ParameterExit();
        return 0;
    }
    RunSinglePass([this] { BayermaskenInterpolation(); });
    FinishPass();
    int top, left, bottom, right;
    MirrorTrim(top, left, bottom, right);
    RandSpiegelung(top, left, bottom, right);
    ParameterExit();
    return 0;
}

void BMFarbinterpolation017::BayermaskenInterpolation() {
    // The first lo, hi pair bounds green, the second red and blue. A MaxGrauwert of 70000 becomes
    // 65535 here, so the kernel's narrowing to 16 bits loses nothing.
    const int lo = ClampLow(), hi = ClampHigh();
    dlx::singlepass::RowPairOf<dlx::singlepass::k017>(target_)(rawZelle_, zelleR_, zelleG_, zelleB_, CellsPerRowPair(),
                                                               rawColumns_, outColumns_, lo, hi, lo, hi);
}
