#pragma once

#include "dravolinex/interpolation/HFFarbinterpolation000.h"
#include "dravolinex/interpolation/HFFarbinterpolationB001.h"

// Doubled mode-12 interpolation: what HFFarbinterpolationB001 computes with M = 12 (h = 6, t = 3), on its own
// geometry: the raw work area of HFFarbinterpolation000 (first column at least 3), the doubled output taken from
// the R matrix (output row 2 (fr - r0), column (fc - c0) / 3, rows 2n clamped in steps of 4, columns m / 3
// clamped in steps of 2). The passes are B001's, run over that work area; OC is R's stride and G and B must be at
// least as large as R.
class HFFarbinterpolation007 : public HFFarbinterpolation000 {
public:
    HFFarbinterpolation007() = default;

    int ParameterInitUndCheck() override;
    // 10.
    int GetMaxRand() override;

    // Fills R, G and B inside the doubled work area. Returns 1, also when nothing is written. One call at a time.
    virtual int Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B);

protected:
    int passes_ = 3;
    HFFarbinterpolationB001 passesOf_{kMode};
};
