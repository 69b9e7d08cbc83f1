#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation000_ZBS01.h"

// Single-pass interpolation made per call: one combined step per cell copies the four measured values,
// interpolates both greens with a direction chosen from the red pixel's second differences, and computes red
// and blue from colour differences to the neighbouring cells (kernel in BMFarbinterpolation017Kernels.h). Every
// computed value is clamped to [1, 16383], whatever MinGrauwert and MaxGrauwert hold.
// Green at red as 017_ZBS02; green at blue along the blue pixel's own smoother direction with its own second
// difference. The cell step equals BMFarbinterpolation017's, with the clamp fixed at [1, 16383].
class BMFarbinterpolation017_ZBS03 : public BMFarbinterpolation000_ZBS01 {
public:
    BMFarbinterpolation017_ZBS03();

    // Interpolates the region into R, G and B; the valid output is the aligned area less 3 pixels on every side,
    // the rest its mirror. Returns 0 (also, without writing, for a region too small), or 8 for refused planes.
    virtual int Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B);
    // 6.
    int GetMaxRand() override;

protected:
    // The cell step over every cell of the current row pair.
    void BayermaskenInterpolation();
};
