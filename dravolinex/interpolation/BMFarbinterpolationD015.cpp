/*
 * Passing this class as Self makes Pass7Hue use its FarbtonForm.
 */
#include "dravolinex/interpolation/BMFarbinterpolationD015.h"

void BMFarbinterpolationD015::RunPasses() {
    RunGreenStages<BMFarbinterpolationD015>(1);
    RunD013Tail<BMFarbinterpolationD015>();
}
