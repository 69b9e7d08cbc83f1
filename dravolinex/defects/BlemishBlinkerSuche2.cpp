/*
 * Replaces the difference and marking steps of Suche1 by ratios around 1000, so MaxGrauwert is not
 * consulted.
 */
#include "dravolinex/defects/BlemishBlinkerSuche2.h"

#include "dravolinex/defects/BlinkerSucheKernels.h"

using namespace dlx::defects;

BlemishBlinkerSuche2::BlemishBlinkerSuche2(int maxGrauwert) : BlemishBlinkerSuche1(maxGrauwert) {
    // Per mille around 1000: over a low-pass of 200 the limits 1500 and 700 correspond to pixel
    // values 300 and 140.
    upper_ = 500;
    lower_ = -300;
}

int BlemishBlinkerSuche2::BildDifferenz() {
    if (!judged_)
        return -1;
    blinker::differenceRatio(*image_, *difference_, 0);
    return 0;
}

int BlemishBlinkerSuche2::BlinkerMarkierung() {
    if (!judged_)
        return -1;
    blinker::markPlain(*difference_, *marks_, blinker::MarkLimits::make(1000, upper_, lower_), true);
    return 0;
}
