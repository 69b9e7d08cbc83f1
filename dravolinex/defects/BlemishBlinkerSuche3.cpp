/*
 * Overrides only the difference step of Suche2; marking, its limits and the search order are
 * inherited unchanged.
 */
#include "dravolinex/defects/BlemishBlinkerSuche3.h"

#include "dravolinex/defects/BlinkerSucheKernels.h"

using namespace dlx::defects;

BlemishBlinkerSuche3::BlemishBlinkerSuche3(int maxGrauwert) : BlemishBlinkerSuche2(maxGrauwert) {}

int BlemishBlinkerSuche3::BildDifferenz() {
    if (!judged_)
        return -1;
    blinker::differenceRatio(*image_, *difference_, offset_);
    return 0;
}
