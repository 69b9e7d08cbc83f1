/*
 * Finds defect pixels with limits that are plain multiples of the two statistical widths, so one
 * statistics pass over the image is enough and no histogram is kept. The factors are members that
 * a run does not reset, so values given to SetParameter apply to every later Suchen.
 */
#include "dravolinex/defects/BlemishSuche4.h"

#include "dravolinex/defects/DefectParameterIndex.h"
#include "dravolinex/foundation/SafeMath.h"

using namespace dlx::defects;

BlemishSuche4::BlemishSuche4(int budgetWords) : BlemishSuche1(budgetWords) {}

int BlemishSuche4::ParameterInitUndCheck() {
    initCommon(image_, list_);
    return 1;
}

int BlemishSuche4::SchwellenBerechnung() {
    if (n_ <= 1) {
        t1_ = t2_ = 200;
        return 1;
    }
    // Needs the sums of SchwellenStatistik, so that step must have run on the same image. A width
    // w1_ of 3.0 with the default factor 20 gives t1_ = 60.
    widthsFromSums();
    // A caller's factor may be anything a double holds; the limits saturate (NaN gives 0).
    t1_ = dlx::SaturateToInt(w1_ * factor1_);
    t2_ = dlx::SaturateToInt(w2_ * factor2_);
    return 1;
}

int BlemishSuche4::Suchen(CI2Matrix* image, CBlemishPixel* list) {
    if (!accept(image, list))
        return -1;
    image_ = image;
    list_ = list;
    ParameterInitUndCheck();
    InitPointer();
    SchwellenStatistik();
    SchwellenBerechnung();
    PixelBlemishSuche();
    PixelBlemishCopy();
    return 1;
}

int BlemishSuche4::SetParameter(int* ints, double* doubles) {
    // Each array is optional: a null one leaves its members as they are.
    if (ints)
        budget_ = ints[kSearchBudgetWords];
    if (doubles) {
        factor1_ = doubles[kSearchFactor1];
        factor2_ = doubles[kSearchFactor2];
    }
    return 0;
}

int BlemishSuche4::GetParameter(int* ints, double* doubles) {
    if (ints)
        ints[kSearchBudgetWords] = budget_;
    if (doubles) {
        doubles[kSearchFactor1] = factor1_;
        doubles[kSearchFactor2] = factor2_;
    }
    return 0;
}
