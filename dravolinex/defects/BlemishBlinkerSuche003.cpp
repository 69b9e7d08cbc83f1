/*
 * Replaces only the difference step of 002 and extends its settings by the offset; marking and
 * limits stay those of 002. With v = 30, g = 20 and K = 250 the result is 10 * 1000 / 270 + 1000 =
 * 1037, against 1500 without the offset.
 */
#include "dravolinex/defects/BlemishBlinkerSuche003.h"

#include "dravolinex/defects/BlinkerParameterIndex.h"
#include "dravolinex/defects/BlinkerSucheKernels.h"

using namespace dlx::defects;

BlemishBlinkerSuche003::BlemishBlinkerSuche003(int maxGrauwert)
    : BlemishBlinkerSuche002(maxGrauwert), offset_(kBlkRatioOffsetDefault) {}

int BlemishBlinkerSuche003::BildDifferenz() {
    if (!judged_)
        return -1;
    // Clamped at use only, so GetParameter still returns a negative offset as it was set.
    blinker::differenceRatio(*windowCopy_, *difference_, offset_ < 0 ? 0 : offset_);
    return 0;
}

int BlemishBlinkerSuche003::SetParameter(int* ints, double* doubles) {
    BlemishBlinkerSuche002::SetParameter(ints, doubles);
    if (ints)
        offset_ = ints[kBlkRatioOffset];
    return 1;
}

int BlemishBlinkerSuche003::GetParameter(int* ints, double* doubles) {
    BlemishBlinkerSuche002::GetParameter(ints, doubles);
    if (ints)
        ints[kBlkRatioOffset] = offset_;
    return 1;
}
