/*
 * Supplies the defaults, parameter exchange and pass order of the masked hue smoothing. The
 * threshold stored here decides in FarbtonGlaettungM which marked sites get a smoothed hue.
 */
#include "dravolinex/interpolation/BMFarbinterpolationD013.h"

#include "dravolinex/interpolation/InterpolationParameterIndex.h"

#include <algorithm>

BMFarbinterpolationD013::BMFarbinterpolationD013() {
    std::fill(std::begin(passBorders_), std::end(passBorders_), 0);
    std::fill(std::begin(passWeights_), std::end(passWeights_), 10000);
    // Must follow the zero fill, which would otherwise erase the 2s: entries 0 to 6 shrink, later
    // passes keep border 0.
    std::fill(passBorders_, passBorders_ + kShrinkingPasses, 2);
    peakThreshold_ = 100;
}

int BMFarbinterpolationD013::SetParameter(int* ints, double* doubles) {
    if (ints)
        peakThreshold_ = std::max(ints[dlx::interp::kInterpPeakThreshold], 0);
    return BMFarbinterpolationD012::SetParameter(ints, doubles);
}

int BMFarbinterpolationD013::GetParameter(int* ints, double* doubles) {
    BMFarbinterpolationD012::GetParameter(ints, doubles);
    if (ints)
        ints[dlx::interp::kInterpPeakThreshold] = peakThreshold_;
    return 1;
}

void BMFarbinterpolationD013::RunPasses() {
    RunGreenStages<BMFarbinterpolationD013>(1);
    RunD013Tail<BMFarbinterpolationD013>();
}
