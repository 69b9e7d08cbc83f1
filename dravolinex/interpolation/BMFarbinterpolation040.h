#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation037.h"

// 037 without the four-green shortcut: the row and column estimates are always the curvature interpolations
// (method id 2041).
class BMFarbinterpolation040 : public BMFarbinterpolation037 {
public:
    BMFarbinterpolation040() = default;

    template <class Self> int GruenAufRotInterpolation() noexcept {
        return BMFarbinterpolation014::GruenAufRotInterpolation<Self>();
    }
    template <class Self> int GruenAufBlauInterpolation() noexcept {
        return BMFarbinterpolation014::GruenAufBlauInterpolation<Self>();
    }

protected:
    void GruenKruemmungsZeile() override;
};
