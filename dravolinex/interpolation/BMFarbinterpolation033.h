#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation030.h"

#include <cstdlib>

// 030 that skips the curvature interpolation where the four greens around a site agree (row and column sums
// within PikSchwelle2: both estimates become their mean), with the thresholded colour recursion of 031
// (method id 2034). Eight passes of border 2 with 026's stages and timing entries.
class BMFarbinterpolation033 : public BMFarbinterpolation030 {
public:
    BMFarbinterpolation033() = default;

    // ---- Cell steps

    //   estimates at the site p:  sH = g[-1] + g[+1], sV = g[-S] + g[+S];  |sH - sV| < PikSchwelle2: both
    //   (sH + sV) / 4, else the row and column curvature interpolations
    template <class Self> void GruenSchaetzung(const uint16_t* p, uint16_t* hp, uint16_t* vp) noexcept {
        Self& s = static_cast<Self&>(*this);
        const ptrdiff_t S = rawColumns_;
        const int sH = p[-1] + p[1], sV = p[-S] + p[S];
        if (std::abs(sH - sV) < PikSchwelle2) {
            hp[0] = vp[0] = uint16_t((sH + sV) / 4);
            return;
        }
        hp[0] = dlx::curvature::Store(s.KruemmungsInterpolation(p, 1));
        vp[0] = dlx::curvature::Store(s.KruemmungsInterpolation(p, S));
    }
    template <class Self> int GruenAufRotInterpolation() noexcept {
        static_cast<Self&>(*this).template GruenSchaetzung<Self>(rawZelle_, zelleHP_, zelleVP_);
        return 1;
    }
    template <class Self> int GruenAufBlauInterpolation() noexcept {
        const ptrdiff_t k = outColumns_ + 1;
        static_cast<Self&>(*this).template GruenSchaetzung<Self>(rawZelle_ + rawColumns_ + 1, zelleHP_ + k,
                                                                 zelleVP_ + k);
        return 1;
    }
    float FarbRekursion(int a0, int a1, int a2, int b0, int b1, int b2) const noexcept {
        return dlx::curvature::FarbRekursion031(a0, a1, a2, b0, b1, b2, RekursionsSchwelle);
    }

protected:
    void GruenKruemmungsZeile() override;
    void GruenPikIterationZeile() override;
    void RotBlauPikIterationZeile() override;
};
