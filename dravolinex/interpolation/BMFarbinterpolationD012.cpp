#include "dravolinex/interpolation/BMFarbinterpolationD012.h"

int BMFarbinterpolationD012::ChangeTopologieBMtoGruen() {
    ChangeTopologie(red_->data);
    return 1;
}

void BMFarbinterpolationD012::UpdatePassCount() {
    ClampIterations();
    passCount_ = 2 * iterationCount_ + 8;
}

void BMFarbinterpolationD012::RunPasses() {
    RunD012Sequence<BMFarbinterpolationD012>();
}
