/*
 * Swaps the green rule of its base for a weighted mean over nine raw values per site; the
 * inherited colour steps then build on the stored green.
 */
#pragma once

#include "dravolinex/interpolation/HFFarbinterpolationB004.h"

// Green gradient-weighted as in HFFarbinterpolationA003 (products in 64 bits); red and blue as B004.
class HFFarbinterpolationB007 : public HFFarbinterpolationB004 {
public:
    explicit HFFarbinterpolationB007(int mode = 12);

    int GruenAufBlauInterpolation() override;
    int GruenAufRotInterpolation() override;

protected:
    // Both runners are overridden because they bind the step calls to a fixed type.
    void InterpolateGreenRow() override;
    void InterpolateColourRow() override;
};

inline int HFFarbinterpolationB007::GruenAufBlauInterpolation() {
    const Site s = SiteAt(1, t_);
    Put(outG_, 2, 1, uint32_t(hfgreen::GradientWeighted(s.c, s.u, s.d, s.l, s.r, s.uu, s.dd, s.ll, s.rr)));
    return 1;
}
inline int HFFarbinterpolationB007::GruenAufRotInterpolation() {
    const Site s = SiteAt(0, 0);
    Put(outG_, 0, 0, uint32_t(hfgreen::GradientWeighted(s.c, s.u, s.d, s.l, s.r, s.uu, s.dd, s.ll, s.rr)));
    return 1;
}
