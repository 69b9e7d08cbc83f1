#pragma once

#include "dravolinex/interpolation/HFFarbinterpolationA001.h"

// Red and blue by colour differences on the reduced grid, clamped to [MinGrauwert, MaxGrauwert]. Green stays
// A001's. The red steps finish the cell to the left and the cell above, whose right or lower neighbour is the
// current cell, so red at light green of a row's last cell and at dark green and blue of the last cell row stays
// unwritten, and red is written one cell left of and above the work area where that lies inside the matrices.
class HFFarbinterpolationA002 : public HFFarbinterpolationA001 {
public:
    explicit HFFarbinterpolationA002(int mode = 12);

    int RotAufHellgruenInterpolation() override;
    int RotAufDunkelgruenInterpolation() override;
    int RotAufBlauInterpolation() override;
    int BlauAufHellgruenInterpolation() override;
    int BlauAufDunkelgruenInterpolation() override;
    int BlauAufRotInterpolation() override;

    int ParameterInitUndCheck() override;

protected:
    void InterpolateCellRow() override;

    static int32_t Half(int32_t v) { return v >> 1; } // floor(v / 2)
    static int32_t Quarter(int32_t v) { return v >> 2; }
    uint32_t Clamp(int32_t v) const {
        return uint32_t(v < MinGrauwert ? MinGrauwert : (v > MaxGrauwert ? MaxGrauwert : v));
    }

    // Diagonal colour difference among four same-colour raw values p0..p3 at output offsets; pairs (p0, p1)
    // on the main diagonal, (p2, p3) on the anti-diagonal, each value paired with G at its own position.
    //   p1 . p2
    //   .  x  .
    //   p3 . p0
    int32_t DiagonalDifference(int32_t p0, int32_t g0, int32_t p1, int32_t g1, int32_t p2, int32_t g2, int32_t p3,
                               int32_t g3) const {
        const int64_t dm = hfgreen::AbsDiff(p0, p1), da = hfgreen::AbsDiff(p2, p3);
        if (da < dm)
            return Half(p2 + p3 - g2 - g3);
        if (dm < da)
            return Half(p0 + p1 - g0 - g1);
        return Quarter(p0 + p1 + p2 + p3 - g0 - g1 - g2 - g3);
    }

    long long ocMinus1_ = 0, ocPlus1_ = 0;
};

// R(y, x-1) = G(y, x-1) + floor((R(y,x) + R(y,x-2) - G(y,x) - G(y,x-2)) / 2), reds from raw (r,c) and (r,c-M)
inline int HFFarbinterpolationA002::RotAufHellgruenInterpolation() {
    const int32_t v = Gv(0, -1) + Half(int32_t(Raw(0, 0) + Raw(0, -mode_)) - Gv(0, 0) - Gv(0, -2));
    Put(outR_, 0, -1, Clamp(v));
    return 1;
}
// R(y-1, x) = G(y-1, x) + floor((R(y,x) + R(y-2,x) - G(y,x) - G(y-2,x)) / 2)
inline int HFFarbinterpolationA002::RotAufDunkelgruenInterpolation() {
    const int32_t v = Gv(-1, 0) + Half(int32_t(Raw(0, 0) + Raw(-2, 0)) - Gv(0, 0) - Gv(-2, 0));
    Put(outR_, -1, 0, Clamp(v));
    return 1;
}
// B(y, x+1) = G(y, x+1) + floor((B(y+1,x+1) + B(y-1,x+1) - G(y+1,x+1) - G(y-1,x+1)) / 2)
inline int HFFarbinterpolationA002::BlauAufHellgruenInterpolation() {
    const int32_t v = Gv(0, 1) + Half(int32_t(Raw(1, s_) + Raw(-1, s_)) - Gv(1, 1) - Gv(-1, 1));
    Put(outB_, 0, 1, Clamp(v));
    return 1;
}
// B(y+1, x) = G(y+1, x) + floor((B(y+1,x+1) + B(y+1,x-1) - G(y+1,x+1) - G(y+1,x-1)) / 2)
inline int HFFarbinterpolationA002::BlauAufDunkelgruenInterpolation() {
    const int32_t v = Gv(1, 0) + Half(int32_t(Raw(1, s_) + Raw(1, s_ - mode_)) - Gv(1, 1) - Gv(1, -1));
    Put(outB_, 1, 0, Clamp(v));
    return 1;
}
// R(y-1, x-1) from the reds at (y,x), (y-2,x-2) (main) and (y-2,x), (y,x-2) (anti).
inline int HFFarbinterpolationA002::RotAufBlauInterpolation() {
    const int32_t d = DiagonalDifference(int32_t(Raw(0, 0)), Gv(0, 0), int32_t(Raw(-2, -mode_)), Gv(-2, -2),
                                         int32_t(Raw(-2, 0)), Gv(-2, 0), int32_t(Raw(0, -mode_)), Gv(0, -2));
    Put(outR_, -1, -1, Clamp(Gv(-1, -1) + d));
    return 1;
}
// B(y, x) from the blues at (y+1,x+1), (y-1,x-1) (main) and (y-1,x+1), (y+1,x-1) (anti).
inline int HFFarbinterpolationA002::BlauAufRotInterpolation() {
    const int32_t d = DiagonalDifference(int32_t(Raw(1, s_)), Gv(1, 1), int32_t(Raw(-1, s_ - mode_)), Gv(-1, -1),
                                         int32_t(Raw(-1, s_)), Gv(-1, 1), int32_t(Raw(1, s_ - mode_)), Gv(1, -1));
    Put(outB_, 0, 0, Clamp(Gv(0, 0) + d));
    return 1;
}
