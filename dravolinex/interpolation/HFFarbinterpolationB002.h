#pragma once

#include "dravolinex/interpolation/HFFarbinterpolationB001.h"

// Green as each direction's mean weighted by the other direction's difference (U where both are 0); red and blue as
// B001.
class HFFarbinterpolationB002 : public HFFarbinterpolationB001 {
public:
    explicit HFFarbinterpolationB002(int mode = 12);

    int GruenAufBlauInterpolation() override;
    int GruenAufRotInterpolation() override;

protected:
    void InterpolateGreenRow() override;
    void InterpolateColourRow() override;
};

inline int HFFarbinterpolationB002::GruenAufBlauInterpolation() {
    const Site s = SiteAt(1, t_);
    Put(outG_, 2, 1, uint32_t(hfgreen::RatioWeighted(s.u, s.d, s.l, s.r)));
    return 1;
}
inline int HFFarbinterpolationB002::GruenAufRotInterpolation() {
    const Site s = SiteAt(0, 0);
    Put(outG_, 0, 0, uint32_t(hfgreen::RatioWeighted(s.u, s.d, s.l, s.r)));
    return 1;
}
