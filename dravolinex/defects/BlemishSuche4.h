#pragma once

#include "dravolinex/defects/BlemishSuche1.h"

// The pixel search with limits at fixed multiples of the widths: T1 = w1 x factor 1, T2 = w2 x factor 2, where a
// width is a quarter of its measure's standard deviation (the default 20 puts each limit at five deviations).
class DLX_API BlemishSuche4 : public BlemishSuche1 {
public:
    explicit BlemishSuche4(int budgetWords);

    int Suchen(CI2Matrix* image, CBlemishPixel* list) override;
    // budget := ints[0], factors := doubles[0] and doubles[1]. 0.
    int SetParameter(int* ints, double* doubles) override;
    // The same three back into the same places. 0.
    int GetParameter(int* ints, double* doubles) override;

    double Factor1() const noexcept { return factor1_; }
    double Factor2() const noexcept { return factor2_; }

protected:
    int ParameterInitUndCheck() override;
    int SchwellenBerechnung() override;

    double factor1_ = 20.0;
    double factor2_ = 20.0;
};
