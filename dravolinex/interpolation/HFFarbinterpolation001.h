#pragma once

#include "dravolinex/interpolation/HFFarbinterpolation000.h"
#include "dravolinex/interpolation/HighFrameGreenRules.h"

// Narrow mode-12 interpolation through a window of raw values: for the cell at raw (r, c) (c advancing by 12)
// the window holds rows r-1 .. r+2 of the columns c-3 (L), c (Cn), c+3 (Rt) and c+6 (F), loaded once per cell;
// the steps read only the window. Output cell (y, x) takes Cn(r) red, Rt(r) light green, Cn(r+1) dark green,
// Rt(r+1) blue. The work area keeps the window inside the raw frame (first column at least 3, two rows below)
// and the cells inside the output matrices, so no step needs a bounds test.
class HFFarbinterpolation001 : public HFFarbinterpolation000 {
public:
    HFFarbinterpolation001() = default;

    // Fills R, G and B inside the work area. Returns 1, also when nothing is written. One call at a time.
    virtual int Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B);
    virtual int InitPointerBereich();
    virtual int UpdatePointerUndWerteZeilenanfang();
    virtual int UpdateWerteBayerzelle();
    virtual int UpdatePointerBayerzelle();
    virtual int UpdatePointerZeilenende();
    virtual int BayermaskenFarbuebernahme();
    virtual int GruenAufBlauInterpolation();
    virtual int GruenAufRotInterpolation();
    virtual int RotAufHellgruenInterpolation();
    virtual int RotAufDunkelgruenInterpolation();
    virtual int RotAufBlauInterpolation();
    virtual int BlauAufHellgruenInterpolation();
    virtual int BlauAufDunkelgruenInterpolation();
    virtual int BlauAufRotInterpolation();

protected:
    // Runs the cell steps over the current row pair; a variant that overrides steps overrides this with
    // RunCellRow(*this) so that its steps are the ones inlined.
    virtual void InterpolateCellRow();

    template <class Self> void RunCellRow(Self& self) {
        while (cellC_ < rowEndC_) {
            self.Self::UpdateWerteBayerzelle();
            self.Self::BayermaskenFarbuebernahme();
            self.Self::GruenAufBlauInterpolation();
            self.Self::GruenAufRotInterpolation();
            self.Self::RotAufHellgruenInterpolation();
            self.Self::RotAufDunkelgruenInterpolation();
            self.Self::BlauAufHellgruenInterpolation();
            self.Self::BlauAufDunkelgruenInterpolation();
            self.Self::RotAufBlauInterpolation();
            self.Self::BlauAufRotInterpolation();
            self.Self::UpdatePointerBayerzelle();
        }
    }

    // Pair choice of the diagonal steps: the pair with the smaller absolute difference gives its mean, equal
    // differences the mean of all four.
    static uint32_t PairChoice(uint32_t a1, uint32_t a2, uint32_t b1, uint32_t b2) {
        const int64_t da = hfgreen::AbsDiff(a1, a2), db = hfgreen::AbsDiff(b1, b2);
        if (da < db)
            return (a1 + a2) / 2;
        if (db < da)
            return (b1 + b2) / 2;
        return (a1 + a2 + b1 + b2) / 4;
    }
    void Put(CI2Matrix* plane, int dy, int dx, uint32_t v) { plane->data[outCell_ + dy * oc_ + dx] = uint16_t(v); }

    // Window rows r-1, r, r+1, r+2 at index 0..3.
    uint32_t L_[4] = {}, Cn_[4] = {}, Rt_[4] = {}, F_[4] = {};
    long long rowR_ = 0, rowY_ = 0, rawEndR_ = 0;
    long long cellC_ = 0, rowEndC_ = 0;
    const uint16_t* rawCell_ = nullptr;
    long long outCell_ = 0;
};

// Window index of raw row r + d.
#define DLX_W(d) ((d) + 1)

//   L(r-1) .. Cn(r-1) .. Rt(r-1) .. F(r-1)
//   L(r)      Cn(r) R    Rt(r) G    F(r)
//   L(r+1)    Cn(r+1) G  Rt(r+1) B  F(r+1)
//   L(r+2)    Cn(r+2)    Rt(r+2)    F(r+2)
inline int HFFarbinterpolation001::UpdateWerteBayerzelle() {
    const uint16_t* p = rawCell_ - w_;
    for (int i = 0; i < 4; ++i, p += w_) {
        L_[i] = p[-3];
        Cn_[i] = p[0];
        Rt_[i] = p[3];
        F_[i] = p[6];
    }
    return 1;
}
inline int HFFarbinterpolation001::BayermaskenFarbuebernahme() {
    Put(outR_, 0, 0, Cn_[DLX_W(0)]);
    Put(outG_, 0, 1, Rt_[DLX_W(0)]);
    Put(outG_, 1, 0, Cn_[DLX_W(1)]);
    Put(outB_, 1, 1, Rt_[DLX_W(1)]);
    return 1;
}
// G(y,x): vertical Cn(r-1), Cn(r+1), horizontal L(r), Rt(r).
inline int HFFarbinterpolation001::GruenAufRotInterpolation() {
    Put(outG_, 0, 0, hfgreen::EdgeDirected(Cn_[DLX_W(-1)], Cn_[DLX_W(1)], L_[DLX_W(0)], Rt_[DLX_W(0)]));
    return 1;
}
// G(y+1,x+1): vertical Rt(r), Rt(r+2), horizontal Cn(r+1), F(r+1).
inline int HFFarbinterpolation001::GruenAufBlauInterpolation() {
    Put(outG_, 1, 1, hfgreen::EdgeDirected(Rt_[DLX_W(0)], Rt_[DLX_W(2)], Cn_[DLX_W(1)], F_[DLX_W(1)]));
    return 1;
}
inline int HFFarbinterpolation001::RotAufHellgruenInterpolation() {
    Put(outR_, 0, 1, (Cn_[DLX_W(0)] + F_[DLX_W(0)]) / 2);
    return 1;
}
inline int HFFarbinterpolation001::RotAufDunkelgruenInterpolation() {
    Put(outR_, 1, 0, (Cn_[DLX_W(0)] + Cn_[DLX_W(2)]) / 2);
    return 1;
}
inline int HFFarbinterpolation001::BlauAufHellgruenInterpolation() {
    Put(outB_, 0, 1, (Rt_[DLX_W(1)] + Rt_[DLX_W(-1)]) / 2);
    return 1;
}
inline int HFFarbinterpolation001::BlauAufDunkelgruenInterpolation() {
    Put(outB_, 1, 0, (Rt_[DLX_W(1)] + L_[DLX_W(1)]) / 2);
    return 1;
}
// R(y+1,x+1): pairs Cn(r), F(r+2) and Cn(r+2), F(r).
inline int HFFarbinterpolation001::RotAufBlauInterpolation() {
    Put(outR_, 1, 1, PairChoice(Cn_[DLX_W(0)], F_[DLX_W(2)], Cn_[DLX_W(2)], F_[DLX_W(0)]));
    return 1;
}
// B(y,x): pairs Rt(r+1), L(r-1) and L(r+1), Rt(r-1).
inline int HFFarbinterpolation001::BlauAufRotInterpolation() {
    Put(outB_, 0, 0, PairChoice(Rt_[DLX_W(1)], L_[DLX_W(-1)], L_[DLX_W(1)], Rt_[DLX_W(-1)]));
    return 1;
}
inline int HFFarbinterpolation001::UpdatePointerBayerzelle() {
    cellC_ += kMode;
    rawCell_ += kMode;
    outCell_ += 2;
    return 1;
}
#undef DLX_W
