#pragma once

#include "dravolinex/interpolation/HFFarbinterpolationA000.h"
#include "dravolinex/interpolation/HighFrameGreenRules.h"

// The cell engine of the narrow high-frame line with edge-directed bilinear steps on the raw mosaic. Output cell
// (y, x) takes raw (r, c) red, (r, c+s) light green, (r+1, c) dark green, (r+1, c+s) blue.
//
// The steps are virtual so that a variant replaces them, but the engine calls them once per cell row through
// InterpolateCellRow, which a variant overrides together with its steps so that they are inlined per cell.
// Near the matrices' edges every neighbour outside a matrix is taken from the nearest position of the same
// parity inside it, and writes outside the output matrices are dropped.
class HFFarbinterpolationA001 : public HFFarbinterpolationA000 {
public:
    explicit HFFarbinterpolationA001(int mode = 12);

    // Fills R, G and B inside the work area of the region. Returns 1, also when nothing is written (refused
    // input or no whole cell). Not re-entrant: one call at a time per object.
    virtual int Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B);

    virtual int InitPointerBereich();
    virtual int UpdatePointerUndWerteZeilenanfang();
    virtual int UpdatePointerBayerzelle();
    virtual int UpdatePointerZeilenende();

    // Per-cell steps, in the engine's order of calls.
    virtual int BayermaskenFarbuebernahme();
    virtual int GruenAufBlauInterpolation();
    virtual int GruenAufRotInterpolation();
    virtual int RotAufHellgruenInterpolation();
    virtual int RotAufDunkelgruenInterpolation();
    virtual int RotAufBlauInterpolation();
    virtual int BlauAufHellgruenInterpolation();
    virtual int BlauAufDunkelgruenInterpolation();
    virtual int BlauAufRotInterpolation();

    int ParameterInitUndCheck() override;

protected:
    // Runs the cell steps over the current cell row; a variant that overrides steps overrides this with
    // RunCellRow(*this) so that its own steps are the ones inlined.
    virtual void InterpolateCellRow();

    template <class Self> void RunCellRow(Self& self) {
        while (cellC_ < rowEndC_) {
            edge_ = cellY_ < 2 || cellX_ < 2 || cellC_ < mode_ || cellC_ + s_ + 2 >= w_;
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

    // Raw value dr rows and dc columns from the cell's red pixel.
    uint32_t Raw(int dr, int dc) const {
        if (!edge_)
            return rawCell_[dr * w_ + dc];
        return raw_->data[Fold(cellR_ + dr, rawRowsTotal_) * w_ + Fold(cellC_ + dc, w_)];
    }
    long long OutIndex(int dy, int dx) const {
        if (!edge_)
            return outCell_ + dy * oc_ + dx;
        return Fold(cellY_ + dy, outRowsTotal_) * oc_ + Fold(cellX_ + dx, oc_);
    }
    int32_t Gv(int dy, int dx) const { return outG_->data[OutIndex(dy, dx)]; }
    // Writes outside the output matrices are dropped.
    void Put(CI2Matrix* plane, int dy, int dx, uint32_t v) {
        if (edge_) {
            const long long y = cellY_ + dy, x = cellX_ + dx;
            if (y < 0 || x < 0 || y >= outRowsTotal_ || x >= oc_)
                return;
        }
        plane->data[outCell_ + dy * oc_ + dx] = uint16_t(v);
    }

    // Diagonal choice at the raw position (dr, dc): d1 anti-diagonal, d2 main diagonal.
    //   a2 . b1
    //   .  p  .
    //   a1 . b2      a = anti-diagonal pair, b = main pair
    uint32_t DiagonalChoice(int dr, int dc) const {
        const uint32_t a1 = Raw(dr + 1, dc - 1), a2 = Raw(dr - 1, dc + 1);
        const uint32_t b1 = Raw(dr + 1, dc + 1), b2 = Raw(dr - 1, dc - 1);
        const int64_t d1 = hfgreen::AbsDiff(a1, a2), d2 = hfgreen::AbsDiff(b1, b2);
        if (d1 < d2)
            return (a1 + a2) / 2;
        if (d2 < d1)
            return (b1 + b2) / 2;
        return (a1 + a2 + b1 + b2) / 4;
    }

    int s_ = 7;
    long long rowStep_ = 0, rowStepS_ = 0; // W and W + s

    // Current cell: raw row and column of its red pixel, output row and column; flat indices of the same.
    long long rowR_ = 0, rowY_ = 0, rawEndR_ = 0;
    long long cellR_ = 0, cellC_ = 0, rowEndC_ = 0, cellY_ = 0, cellX_ = 0;
    const uint16_t* rawCell_ = nullptr;
    long long outCell_ = 0;
    bool edge_ = true;
};

// Steps inline, so that RunCellRow of every variant inlines the ones it inherits.

inline int HFFarbinterpolationA001::BayermaskenFarbuebernahme() {
    Put(outR_, 0, 0, Raw(0, 0));
    Put(outG_, 0, 1, Raw(0, s_));
    Put(outG_, 1, 0, Raw(1, 0));
    Put(outB_, 1, 1, Raw(1, s_));
    return 1;
}
inline int HFFarbinterpolationA001::GruenAufRotInterpolation() {
    Put(outG_, 0, 0, hfgreen::EdgeDirected(Raw(-1, 0), Raw(1, 0), Raw(0, -1), Raw(0, 1)));
    return 1;
}
inline int HFFarbinterpolationA001::GruenAufBlauInterpolation() {
    Put(outG_, 1, 1, hfgreen::EdgeDirected(Raw(0, s_), Raw(2, s_), Raw(1, s_ - 1), Raw(1, s_ + 1)));
    return 1;
}
inline int HFFarbinterpolationA001::RotAufHellgruenInterpolation() {
    Put(outR_, 0, 1, (Raw(0, s_ - 1) + Raw(0, s_ + 1)) / 2);
    return 1;
}
inline int HFFarbinterpolationA001::RotAufDunkelgruenInterpolation() {
    Put(outR_, 1, 0, (Raw(0, 0) + Raw(2, 0)) / 2);
    return 1;
}
inline int HFFarbinterpolationA001::BlauAufHellgruenInterpolation() {
    Put(outB_, 0, 1, (Raw(-1, s_) + Raw(1, s_)) / 2);
    return 1;
}
inline int HFFarbinterpolationA001::BlauAufDunkelgruenInterpolation() {
    Put(outB_, 1, 0, (Raw(1, -1) + Raw(1, 1)) / 2);
    return 1;
}
inline int HFFarbinterpolationA001::RotAufBlauInterpolation() {
    Put(outR_, 1, 1, DiagonalChoice(1, s_));
    return 1;
}
inline int HFFarbinterpolationA001::BlauAufRotInterpolation() {
    Put(outB_, 0, 0, DiagonalChoice(0, 0));
    return 1;
}
inline int HFFarbinterpolationA001::UpdatePointerBayerzelle() {
    cellC_ += mode_;
    cellX_ += 2;
    rawCell_ += mode_;
    outCell_ += 2;
    return 1;
}
