#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation017.h"

// 017 with plain two-green means (no second-difference term) and a clamp fixed when the object is built: every
// computed value is clamped to the bounds of construction time (1 and 16383), whatever MaxGrauwert becomes later.
// The clamp table of the design (indices -16384 to 32767) is computed in closed form, which also covers values
// outside the table's range.
class BMFarbinterpolation043 : public BMFarbinterpolation017 {
public:
    BMFarbinterpolation043();

protected:
    void BayermaskenInterpolation() override;

    int KlemmMin_; // bounds of the clamp table
    int KlemmMax_;
};
