#pragma once

#include "dravolinex/interpolation/BMFarbinterpolationD004.h"

// Hue engine with the colour correlation in float ratio form and a hue interpolation at the green sites that
// weighs the hue's own curvature (method id 2109).
class BMFarbinterpolationD008 : public BMFarbinterpolationD004 {
public:
    BMFarbinterpolationD008() = default;

    int FarbKorrelation3(const uint16_t* g, const uint16_t* x, ptrdiff_t gs, ptrdiff_t xs) noexcept {
        return dlx::hue::FarbKorrelation3Verhaeltnis(g, x, gs, xs, limits_, inverseLut_, korrelationsGewicht_);
    }
    void FarbtonInterpolation(uint16_t* h, const uint16_t* g) const noexcept {
        dlx::hue::FarbtonInterpolationKruemmung(h, g, outColumns_);
    }

protected:
    void RunPasses() override;
};
