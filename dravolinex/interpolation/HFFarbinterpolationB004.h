#pragma once

#include "dravolinex/interpolation/HFFarbinterpolationB001.h"

// Green by the second-derivative test (gv = |UU+DD-2C| + |U-D|, the smaller gradient's mean); red and blue by colour
// differences also beside the greens.
class HFFarbinterpolationB004 : public HFFarbinterpolationB001 {
public:
    explicit HFFarbinterpolationB004(int mode = 12);

    int GruenAufBlauInterpolation() override;
    int GruenAufRotInterpolation() override;
    // Red beside the green of the red row and blue beside the green of the blue row by colour differences.
    int RotMitGruenInterpolation() override;
    int BlauMitGruenInterpolation() override;

protected:
    void InterpolateGreenRow() override;
    void InterpolateColourRow() override;
};

inline int HFFarbinterpolationB004::GruenAufBlauInterpolation() {
    const Site s = SiteAt(1, t_);
    Put(outG_, 2, 1, uint32_t(hfgreen::SecondDerivative(s.c, s.u, s.d, s.l, s.r, s.uu, s.dd, s.ll, s.rr)));
    return 1;
}
inline int HFFarbinterpolationB004::GruenAufRotInterpolation() {
    const Site s = SiteAt(0, 0);
    Put(outG_, 0, 0, uint32_t(hfgreen::SecondDerivative(s.c, s.u, s.d, s.l, s.r, s.uu, s.dd, s.ll, s.rr)));
    return 1;
}
inline int HFFarbinterpolationB004::RotMitGruenInterpolation() {
    RedAndBlueSteps<true, true>();
    return 1;
}
inline int HFFarbinterpolationB004::BlauMitGruenInterpolation() {
    RedAndBlueSteps<true, false>();
    return 1;
}
