#pragma once

#include "dravolinex/interpolation/BMFarbinterpolationD013.h"

// D013 whose hue interpolation at the green sites runs in integers for data of up to 14 bits (clamp maximum
// 16383 or less) and in single precision for wider data, chosen once per pass from the clamp maximum of the
// call (method id 2116). The curvature steps stay the base's: their single-precision form gives the same value
// for every input. Adds integer forms of the four hue steps of passes 2 and 5 (the T steps), which no pass runs.
class BMFarbinterpolationD015 : public BMFarbinterpolationD013 {
public:
    static constexpr int kIntegerHueMax = 16383;

    BMFarbinterpolationD015() = default;

    HueForm FarbtonForm() const noexcept {
        if (MaxGrauwert > kIntegerHueMax)
            return {false, "FarbtonInterpolationFloat..."};
        return {true, "FarbtonInterpolationInt..."};
    }

    // The hue steps of passes 2 and 5 with the two diagonals merged in integers (weights halved, quotient
    // truncated); everything else as their namesakes. Return 1.
    template <class Self = BMFarbinterpolationD015> int FarbtonAufRotBerechnungT(ptrdiff_t r, ptrdiff_t o) {
        RotHues<Self, true>(r, o);
        return 1;
    }
    template <class Self = BMFarbinterpolationD015> int FarbtonAufBlauBerechnungT(ptrdiff_t r, ptrdiff_t o) {
        BlauHues<Self, true>(r, o);
        return 1;
    }
    template <class Self = BMFarbinterpolationD015> int FarbtonAufRotBerechnungNeuT(ptrdiff_t o) {
        RotHuesNeu<Self, true>(o);
        return 1;
    }
    template <class Self = BMFarbinterpolationD015> int FarbtonAufBlauBerechnungNeuT(ptrdiff_t o) {
        BlauHuesNeu<Self, true>(o);
        return 1;
    }

protected:
    void RunPasses() override;
};
