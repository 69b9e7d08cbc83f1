/*
 * Makes the number of second green runs a parameter and hands it to the pass count and the pass
 * sequence. Each run receives its two planes through the two-argument InitPointerBereich1_1.
 */
#include "dravolinex/interpolation/BMFarbinterpolationD016.h"

#include "dravolinex/interpolation/InterpolationParameterIndex.h"

#include <algorithm>

void BMFarbinterpolationD016::ClampSecondGreen() noexcept {
    // With 0 runs no Pass1_1 would execute and the first green plane would stay in the red output.
    secondGreenIterations_ = std::clamp(secondGreenIterations_, 1, kMaxSecondGreenIterations);
}

int BMFarbinterpolationD016::SetParameter(int* ints, double* doubles) {
    if (ints) {
        secondGreenIterations_ = ints[dlx::interp::kInterpSecondGreenRuns];
        ClampSecondGreen();
    }
    return BMFarbinterpolationD013::SetParameter(ints, doubles);
}

int BMFarbinterpolationD016::GetParameter(int* ints, double* doubles) {
    BMFarbinterpolationD013::GetParameter(ints, doubles);
    if (ints)
        ints[dlx::interp::kInterpSecondGreenRuns] = secondGreenIterations_;
    return 1;
}

void BMFarbinterpolationD016::UpdatePassCount() {
    ClampIterations();
    ClampSecondGreen();
    passCount_ = secondGreenIterations_ + 2 * iterationCount_ + 8;
}

void BMFarbinterpolationD016::RunPasses() {
    // With 2 runs the planes go red to blue, then blue to green.
    RunGreenStages<BMFarbinterpolationD016>(secondGreenIterations_);
    RunD013Tail<BMFarbinterpolationD016>();
}

int BMFarbinterpolationD016::InitPointerBereich1_1(CI2Matrix* source, CI2Matrix* target) {
    UpdateArbeitsbereich();
    rawPixels_ = source->data;
    PlaceWalkers1_1(rawPixels_, target->data);
    return 1;
}
