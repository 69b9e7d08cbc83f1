#pragma once

#include "dravolinex/interpolation/HFFarbinterpolationB004.h"

// Green gradient-weighted with a shift in place of the division (hfgreen::ShiftFor, the rule itself, so no table is
// filled at run time); red and blue as B004.
class HFFarbinterpolationB008 : public HFFarbinterpolationB004 {
public:
    explicit HFFarbinterpolationB008(int mode = 12);

    int GruenAufBlauInterpolation() override;
    int GruenAufRotInterpolation() override;

protected:
    void InterpolateGreenRow() override;
    void InterpolateColourRow() override;
};

inline int HFFarbinterpolationB008::GruenAufBlauInterpolation() {
    const Site s = SiteAt(1, t_);
    Put(outG_, 2, 1, uint32_t(hfgreen::ShiftWeighted(s.c, s.u, s.d, s.l, s.r, s.uu, s.dd, s.ll, s.rr)));
    return 1;
}
inline int HFFarbinterpolationB008::GruenAufRotInterpolation() {
    const Site s = SiteAt(0, 0);
    Put(outG_, 0, 0, uint32_t(hfgreen::ShiftWeighted(s.c, s.u, s.d, s.l, s.r, s.uu, s.dd, s.ll, s.rr)));
    return 1;
}
