#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation037.h"

// 037 without the four-green shortcut: the row and column estimates are always the curvature interpolations
// (method id 2041).
class BMFarbinterpolation040 : public BMFarbinterpolation037 {
public:
    BMFarbinterpolation040() = default;

    template <class Self> void GruenAufRotInterpolation(const uint16_t* p, uint16_t* hp, uint16_t* vp) noexcept {
        Self& s = static_cast<Self&>(*this);
        hp[0] = dlx::curvature::Store(s.KruemmungsInterpolation(p, 1));
        vp[0] = dlx::curvature::Store(s.KruemmungsInterpolation(p, rawColumns_));
    }
    template <class Self> void GruenAufBlauInterpolation(const uint16_t* p, uint16_t* hp, uint16_t* vp) noexcept {
        static_cast<Self&>(*this).template GruenAufRotInterpolation<Self>(p, hp, vp);
    }

protected:
    void GruenKruemmungsZeile() override;
};
