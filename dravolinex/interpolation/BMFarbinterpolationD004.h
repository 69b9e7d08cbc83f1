#pragma once

#include "dravolinex/interpolation/BMFarbinterpolationD001.h"

// Hue engine with the colour correlation in integer ratio form (method id 2105).
class BMFarbinterpolationD004 : public BMFarbinterpolationD001 {
public:
    BMFarbinterpolationD004() = default;

    int FarbKorrelation3(const uint16_t* g, const uint16_t* x, ptrdiff_t gs, ptrdiff_t xs) noexcept {
        return dlx::hue::FarbKorrelation3Ganzzahl(g, x, gs, xs, limits_, korrelationsGewicht_);
    }

protected:
    void RunPasses() override;
};
