#pragma once

#include "dravolinex/interpolation/HFFarbinterpolationA000.h"
#include "dravolinex/interpolation/HighFrameGreenRules.h"

#include <cstdint>

// Doubled high-frame interpolation with a whole group of M raw columns as one cell of four sampled columns
// (0, a, H, H + a; a = (H/2 with bit 0 cleared) + 1). For an odd H (M = 10) the second half starts on the other
// parity, so row y reads red, green, green, red and row y+2 green, blue, blue, green; an offset table set up for
// the parity of H lets one set of steps serve both. Four passes: green, red and blue at the greens, red at blue
// and blue at red, vertical means. OC is G's stride; R and B must be at least as large.
// Neighbours outside a matrix are taken from the nearest position of the same parity inside it; writes outside
// the matrices (also those of the half-group cell) are dropped.
class HFFarbinterpolationD001 : public HFFarbinterpolationA000 {
public:
    explicit HFFarbinterpolationD001(int mode = 10);

    int ParameterInitUndCheck() override;
    // 6.
    int GetMaxRand() override;

    // Fills R, G and B inside the work area. Returns 1, also when nothing is written. One call at a time.
    virtual int Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B);

    virtual int BayermaskenFarbuebernahme_Gruen1();
    // Green at the raw position cell + rawOffset (dr * W + dc), written to G at cell + outOffset (dy * OC + dx).
    virtual int GruenAufFarbeInterpolation(int rawOffset, int outOffset);
    virtual int GruenMittenInterpolation();
    virtual int GrauMittenInterpolation();
    virtual int RotAufGruenInterpolation();
    virtual int BlauAufGruenInterpolation();
    virtual int RotAufBlauInterpolation();
    virtual int BlauAufRotInterpolation();

protected:
    virtual void InterpolateGreenRow();

    template <class Self> void RunGreenRow(Self& self) {
        for (; cellC_ < rowEndC_; NextCell()) {
            UpdateEdge();
            self.Self::BayermaskenFarbuebernahme_Gruen1();
            self.Self::GruenAufFarbeInterpolation(0, 0);
            self.Self::GruenAufFarbeInterpolation(Flat(rawPos_[kBlue1]), OutFlat(outPos_[kBlue1]));
            self.Self::GruenAufFarbeInterpolation(Flat(rawPos_[kRed2]), OutFlat(outPos_[kRed2]));
            self.Self::GruenAufFarbeInterpolation(Flat(rawPos_[kBlue2]), OutFlat(outPos_[kBlue2]));
        }
    }

    // Cell positions: first half red, green of the red row, green of the blue row, blue; then the second half.
    enum Pos { kRed1, kGreenR1, kGreenB1, kBlue1, kRed2, kGreenR2, kGreenB2, kBlue2, kPositions };
    struct Offset {
        int dr, dc;
    };

    long long Flat(Offset o) const { return o.dr * w_ + o.dc; }
    long long OutFlat(Offset o) const { return o.dr * oc_ + o.dc; }
    void UpdateEdge() {
        edge_ = cellC_ + mode_ + 2 >= w_ || cellX_ + 3 >= oc_ || cellY_ < 2 || cellY_ + 4 >= outRowsTotal_;
    }
    uint32_t Raw(int dr, int dc) const {
        if (!edge_)
            return rawCell_[dr * w_ + dc];
        return raw_->data[Fold(cellR_ + dr, rawRowsTotal_) * w_ + Fold(cellC_ + dc, w_)];
    }
    int32_t Out(const CI2Matrix* p, int dy, int dx) const {
        if (!edge_)
            return p->data[outCell_ + dy * oc_ + dx];
        return p->data[Fold(cellY_ + dy, outRowsTotal_) * oc_ + Fold(cellX_ + dx, oc_)];
    }
    void Put(CI2Matrix* plane, int dy, int dx, uint32_t v) {
        if (edge_) {
            const long long y = cellY_ + dy, x = cellX_ + dx;
            if (y < 0 || x < 0 || y >= outRowsTotal_ || x >= oc_)
                return;
        }
        plane->data[outCell_ + dy * oc_ + dx] = uint16_t(v);
    }
    uint32_t Clamp(int32_t v) const {
        return uint32_t(v < MinGrauwert ? MinGrauwert : (v > MaxGrauwert ? MaxGrauwert : v));
    }
    // Raw offsets decode as rows 0/1 and columns below M (M < W in every work area), output offsets as rows 0/2.
    Offset RawOffset(int k) const { return k >= w_ ? Offset{1, int(k - w_)} : Offset{0, k}; }
    Offset OutOffset(int j) const { return j >= 2 * oc_ ? Offset{2, int(j - 2 * oc_)} : Offset{0, j}; }

    // Value at a position from its neighbours two output rows up and down:
    //   P(o) = G(o) + floor((A(o-2) + A(o+2) - G(o-2) - G(o+2)) / 2), A the raw (dr +- 1) or an output plane.
    void ByColourDifference(CI2Matrix* dst, Pos p, const CI2Matrix* above);
    void ByRawColumn(CI2Matrix* dst, Pos p);
    void ByRawRow(CI2Matrix* dst, Pos p);

    void NextCell() {
        cellC_ += mode_;
        cellX_ += 4;
        rawCell_ += mode_;
        outCell_ += 4;
    }
    void StartRow();
    void MiddleRow(CI2Matrix* plane);

    int passes_ = 4;
    int a_ = 3;
    Offset rawPos_[kPositions] = {};
    Offset outPos_[kPositions] = {};

    long long rowR_ = 0, rowY_ = 0, rawEndR_ = 0, midY_ = 0;
    long long cellR_ = 0, cellC_ = 0, rowEndC_ = 0, cellY_ = 0, cellX_ = 0;
    const uint16_t* rawCell_ = nullptr;
    long long outCell_ = 0;
    bool edge_ = true;
};

inline int HFFarbinterpolationD001::BayermaskenFarbuebernahme_Gruen1() {
    for (Pos p : {kGreenR1, kGreenB1, kGreenR2, kGreenB2})
        Put(outG_, outPos_[p].dr, outPos_[p].dc, Raw(rawPos_[p].dr, rawPos_[p].dc));
    return 1;
}

// Edge-directed: the pair along the smaller difference.
inline int HFFarbinterpolationD001::GruenAufFarbeInterpolation(int rawOffset, int outOffset) {
    const Offset q = RawOffset(rawOffset), o = OutOffset(outOffset);
    Put(outG_, o.dr, o.dc,
        hfgreen::EdgeDirected(Raw(q.dr - 1, q.dc), Raw(q.dr + 1, q.dc), Raw(q.dr, q.dc - 1), Raw(q.dr, q.dc + 1)));
    return 1;
}
