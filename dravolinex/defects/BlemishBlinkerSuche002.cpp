/*
 * Swaps the difference and marking steps of 001 for per-mille ratios, while the search, stripes
 * and extraction are inherited. A pixel of 300 over a low-pass of 200 becomes 100 * 1000 / 200 +
 * 1000 = 1500. MaxGrauwert plays no part, so judged_ alone decides whether the steps run.
 */
#include "dravolinex/defects/BlemishBlinkerSuche002.h"

#include "dravolinex/defects/BlinkerParameterIndex.h"
#include "dravolinex/defects/BlinkerSucheKernels.h"

#include <algorithm>

using namespace dlx::defects;

BlemishBlinkerSuche002::BlemishBlinkerSuche002(int maxGrauwert) : BlemishBlinkerSuche001(maxGrauwert) {
    upper_ = kBlkRatioUpperDefault;
    lower_ = kBlkRatioLowerDefault;
}

int BlemishBlinkerSuche002::BildDifferenz() {
    if (!judged_)
        return -1;
    blinker::differenceRatio(*windowCopy_, *difference_, 0);
    return 0;
}

int BlemishBlinkerSuche002::BlinkerMarkierung() {
    if (!judged_)
        return -1;
    blinker::markPlain(*difference_, *marks_, blinker::MarkLimits::make(1000, upper_, lower_), true);
    return 0;
}

// Does not call the 001 version, which would load grey-value limits into the same upper_ and
// lower_.
int BlemishBlinkerSuche002::SetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    radius_ = ints[kBlkGaussRadius];
    windowSize_ = int(std::clamp(2LL * radius_ + 1, 1LL, 2001LL));
    upper_ = ints[kBlkRatioUpper];
    lower_ = ints[kBlkRatioLower];
    return 1;
}

int BlemishBlinkerSuche002::GetParameter(int* ints, double*) {
    if (!ints)
        return 1;
    ints[kBlkGaussRadius] = radius_;
    ints[kBlkRatioUpper] = upper_;
    ints[kBlkRatioLower] = lower_;
    return 1;
}
