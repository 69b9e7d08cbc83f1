/*
 * Instantiates the inherited green stages and hue tail with this class's own steps.
 */
#include "dravolinex/interpolation/BMFarbinterpolationD019.h"

void BMFarbinterpolationD019::UpdatePassCount() {
    ClampIterations();
    ClampSecondGreen();
    // The iteration count adds one pass at most: 2 + 9 + 1 = 12.
    passCount_ = secondGreenIterations_ + 9 + (iterationCount_ > 0 ? 1 : 0);
}

void BMFarbinterpolationD019::RunPasses() {
    RunGreenStages<BMFarbinterpolationD019>(secondGreenIterations_);
    RunD018Tail<BMFarbinterpolationD019>();
}
