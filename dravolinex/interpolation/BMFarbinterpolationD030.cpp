/*
 * Sets the defaults, pass count and pass order of the difference interpolation.
 */
#include "dravolinex/interpolation/BMFarbinterpolationD030.h"

#include <algorithm>

BMFarbinterpolationD030::BMFarbinterpolationD030() {
    std::fill(std::begin(passBorders_), std::end(passBorders_), 2);
    std::fill(std::begin(passWeights_), std::end(passWeights_), 10000);
    iterationCount_ = 1;
}

void BMFarbinterpolationD030::UpdatePassCount() {
    ClampIterations();
    ClampSecondGreen();
    // The 8 are three green passes plus A, B, C, D and G; each refinement adds E and F.
    passCount_ = secondGreenIterations_ + 8 + (iterationCount_ > 0 ? 2 * iterationCount_ : 0);
}

void BMFarbinterpolationD030::RunPasses() {
    RunD030Sequence<BMFarbinterpolationD030>();
}
