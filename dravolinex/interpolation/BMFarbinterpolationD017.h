#pragma once

#include "dravolinex/interpolation/BMFarbinterpolationD015.h"

// D015 with the second green stage repeatable 1 to 6 times (ints[7]), as D016 makes it for D013 (method id
// 2118). With one run the results are D015's.
class BMFarbinterpolationD017 : public BMFarbinterpolationD015 {
public:
    static constexpr int kMaxSecondGreenIterations = 6;

    BMFarbinterpolationD017() = default;

    // ints[7] second green runs (above 6 stored as 6; below 1 as 1, since the passes after the stage need its
    // result in the green output and the cell origin on a red site), then D013's entries. Return 1.
    int SetParameter(int* ints, double* doubles) override;
    int GetParameter(int* ints, double* doubles) override;

    int SecondGreenIterations() const noexcept { return secondGreenIterations_; }

    // The pass initialiser of one run of the second green stage: D012's with the plane read standing in for the
    // raw mosaic and the plane written given. Returns 1.
    using BMFarbinterpolationD012::InitPointerBereich1_1;
    virtual int InitPointerBereich1_1(CI2Matrix* source, CI2Matrix* target);

protected:
    void RunPasses() override;
    void UpdatePassCount() override;
    void ClampSecondGreen() noexcept;

    int secondGreenIterations_ = 1;
};
