/*
 * Combines a variable number of second green runs with the choice between integer and
 * single-precision hue interpolation inherited from the base.
 */
#include "dravolinex/interpolation/BMFarbinterpolationD017.h"

#include "dravolinex/interpolation/InterpolationParameterIndex.h"

#include <algorithm>

void BMFarbinterpolationD017::ClampSecondGreen() noexcept {
    // A request for 9 is kept as 6 and 0 as 1, so GetParameter can report another value than the
    // one passed in.
    secondGreenIterations_ = std::clamp(secondGreenIterations_, 1, kMaxSecondGreenIterations);
}

int BMFarbinterpolationD017::SetParameter(int* ints, double* doubles) {
    if (ints) {
        secondGreenIterations_ = ints[dlx::interp::kInterpSecondGreenRuns];
        ClampSecondGreen();
    }
    return BMFarbinterpolationD015::SetParameter(ints, doubles);
}

int BMFarbinterpolationD017::GetParameter(int* ints, double* doubles) {
    BMFarbinterpolationD015::GetParameter(ints, doubles);
    if (ints)
        ints[dlx::interp::kInterpSecondGreenRuns] = secondGreenIterations_;
    return 1;
}

void BMFarbinterpolationD017::UpdatePassCount() {
    ClampIterations();
    ClampSecondGreen();
    passCount_ = secondGreenIterations_ + 2 * iterationCount_ + 8;
}

void BMFarbinterpolationD017::RunPasses() {
    // With 3 runs the planes go red to green, green to blue, blue to green; three shifts plus the
    // closing one make four columns.
    RunGreenStages<BMFarbinterpolationD017>(secondGreenIterations_);
    RunD013Tail<BMFarbinterpolationD017>();
}

int BMFarbinterpolationD017::InitPointerBereich1_1(CI2Matrix* source, CI2Matrix* target) {
    UpdateArbeitsbereich();
    rawPixels_ = source->data;
    PlaceWalkers1_1(rawPixels_, target->data);
    return 1;
}
