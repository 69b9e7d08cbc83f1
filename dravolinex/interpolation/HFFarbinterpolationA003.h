#pragma once

#include "dravolinex/interpolation/HFFarbinterpolationA002.h"

// Green by gradient-weighted averaging at the red and blue sites; red and blue as A002. Green is not clamped.
class HFFarbinterpolationA003 : public HFFarbinterpolationA002 {
public:
    explicit HFFarbinterpolationA003(int mode = 12);

    int GruenAufBlauInterpolation() override;
    int GruenAufRotInterpolation() override;

protected:
    void InterpolateCellRow() override;

    // Gradient-weighted green at the raw site (dr, dc) of the cell.
    //        uu
    //        u
    //  ll l  c  r rr
    //        d
    //        dd
    int32_t Weighted(int dr, int dc) const {
        return hfgreen::GradientWeighted(int32_t(Raw(dr, dc)), int32_t(Raw(dr - 1, dc)), int32_t(Raw(dr + 1, dc)),
                                         int32_t(Raw(dr, dc - 1)), int32_t(Raw(dr, dc + 1)), int32_t(Raw(dr - 2, dc)),
                                         int32_t(Raw(dr + 2, dc)), int32_t(Raw(dr, dc - 2)), int32_t(Raw(dr, dc + 2)));
    }
};

inline int HFFarbinterpolationA003::GruenAufBlauInterpolation() {
    Put(outG_, 1, 1, uint32_t(Weighted(1, s_)));
    return 1;
}
inline int HFFarbinterpolationA003::GruenAufRotInterpolation() {
    Put(outG_, 0, 0, uint32_t(Weighted(0, 0)));
    return 1;
}
