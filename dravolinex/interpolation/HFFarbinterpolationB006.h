/*
 * Replaces just the two green estimates of its base: each gathers nine raw values around a site,
 * and the green it stores is what the inherited colour steps read later.
 */
#pragma once

#include "dravolinex/interpolation/HFFarbinterpolationB004.h"

// Green by the maximum-of-three gradients, the smaller gradient's mean; red and blue as B004.
class HFFarbinterpolationB006 : public HFFarbinterpolationB004 {
public:
    explicit HFFarbinterpolationB006(int mode = 12);

    int GruenAufBlauInterpolation() override;
    int GruenAufRotInterpolation() override;

protected:
    void InterpolateGreenRow() override;
    void InterpolateColourRow() override;
};

inline int HFFarbinterpolationB006::GruenAufBlauInterpolation() {
    // The site in the second raw row lands two output rows down, at (2, 1).
    const Site s = SiteAt(1, t_);
    Put(outG_, 2, 1, uint32_t(hfgreen::MaxOfThree(s.c, s.u, s.d, s.l, s.r, s.uu, s.dd, s.ll, s.rr)));
    return 1;
}
inline int HFFarbinterpolationB006::GruenAufRotInterpolation() {
    const Site s = SiteAt(0, 0);
    Put(outG_, 0, 0, uint32_t(hfgreen::MaxOfThree(s.c, s.u, s.d, s.l, s.r, s.uu, s.dd, s.ll, s.rr)));
    return 1;
}
