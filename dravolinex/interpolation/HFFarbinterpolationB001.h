#pragma once

#include "dravolinex/interpolation/HFFarbinterpolationA000.h"
#include "dravolinex/interpolation/HighFrameGreenRules.h"
#include "dravolinex/interpolation/HighFrameWorkArea.h"

// Doubled high-frame interpolation: every raw row pair becomes a band of four output rows and every half group
// of M/2 raw columns one output column pair. Band rows y and y+2 take the measured rows, rows y+1 and y+3 are
// averaged vertically in a last pass. Three passes: green, red and blue (colour differences, clamped), middle.
// A cell of band (r, y) at raw column c and output column x: (y,x) red raw(r,c), (y,x+1) raw(r,c+t),
// (y+2,x) raw(r+1,c), (y+2,x+1) blue raw(r+1,c+t). OC is G's stride; R and B must be at least as large.
//
// Steps are virtual; the passes call them once per cell row through the per-row runners, which a variant
// overrides with its own class so that its steps are inlined. Neighbours outside a matrix are taken from the
// nearest position of the same parity inside it; writes outside the matrices are dropped.
class HFFarbinterpolationB001 : public HFFarbinterpolationA000 {
public:
    explicit HFFarbinterpolationB001(int mode = 12);

    int ParameterInitUndCheck() override;
    // 6: the border the processing interface treats as unreliable for this line.
    int GetMaxRand() override;

    // Fills R, G and B inside the doubled work area. Returns 1, also when nothing is written (refused input or
    // no whole band or cell). One call at a time per object.
    virtual int Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B);
    // The grey form: measured values copied to rows y and y+2, the rows between averaged. Returns 1.
    virtual int InterpolateGrau(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* grey);
    // The three passes over a work area derived by another geometry (the fixed mode-12 class): area's raw and
    // doubled output parts, outRows x oc the output geometry (oc the stride of all three planes, each plane at
    // least that large; the caller checks this). Returns 1.
    int InterpolateOver(const hfgeom::WorkArea& area, long long outRows, long long oc, CI2Matrix* raw, CI2Matrix* R,
                        CI2Matrix* G, CI2Matrix* B);

    virtual int InitPointerBereich_Gruen1();
    virtual int UpdatePointerUndWerteZeilenanfang_Gruen1();
    virtual int UpdatePointerBayerzelle_Gruen1();
    virtual int UpdatePointerZeilenende_Gruen1();
    virtual int InitPointerBereich_RotBlau();
    virtual int UpdatePointerUndWerteZeilenanfang_RotBlau();
    virtual int UpdatePointerBayerzelle_RotBlau();
    virtual int UpdatePointerZeilenende_RotBlau();
    virtual int InitPointerBereich_Gruen2();
    virtual int InitPointerBereich_Grau2();
    virtual int UpdatePointerUndWerteZeilenanfang_Gruen2();
    virtual int UpdatePointerUndWerteZeilenanfang_Grau2();
    virtual int UpdatePointerPixelzelle_Gruen2();
    virtual int UpdatePointerZeilenende_Gruen2();

    virtual int BayermaskenFarbuebernahme_Gruen1();
    virtual int BayermaskenFarbuebernahme_Grau1();
    virtual int GruenAufBlauInterpolation();
    virtual int GruenAufRotInterpolation();
    // Middle steps over the current odd output row; they return 0.
    virtual int GruenMittenInterpolation();
    virtual int GrauMittenInterpolation();
    virtual int RotMitGruenInterpolation();
    virtual int BlauMitGruenInterpolation();

protected:
    // Per-row runners of the green and the colour pass.
    virtual void InterpolateGreenRow();
    virtual void InterpolateColourRow();

    template <class Self> void RunGreenRow(Self& self) {
        while (cellC_ < rowEndC_) {
            UpdateEdge();
            self.Self::BayermaskenFarbuebernahme_Gruen1();
            self.Self::GruenAufBlauInterpolation();
            self.Self::GruenAufRotInterpolation();
            self.Self::UpdatePointerBayerzelle_Gruen1();
        }
    }
    template <class Self> void RunColourRow(Self& self) {
        while (cellC_ < rowEndC_) {
            UpdateEdge();
            self.Self::RotMitGruenInterpolation();
            self.Self::BlauMitGruenInterpolation();
            self.Self::UpdatePointerBayerzelle_RotBlau();
        }
    }

    // The nine raw values a green rule reads around the site (dr, dc) of the cell.
    struct Site {
        int32_t c, u, d, l, r, uu, dd, ll, rr;
    };
    Site SiteAt(int dr, int dc) const {
        return {int32_t(Raw(dr, dc)),     int32_t(Raw(dr - 1, dc)), int32_t(Raw(dr + 1, dc)),
                int32_t(Raw(dr, dc - 1)), int32_t(Raw(dr, dc + 1)), int32_t(Raw(dr - 2, dc)),
                int32_t(Raw(dr + 2, dc)), int32_t(Raw(dr, dc - 2)), int32_t(Raw(dr, dc + 2))};
    }

    void UpdateEdge() { edge_ = cellC_ + t_ + h_ >= w_ || cellX_ + 3 >= oc_ || cellY_ + 6 >= outRowsTotal_; }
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
    static int32_t Half(int32_t v) { return v >> 1; } // floor(v / 2)

    // Red (red true) or blue of the cell; colourDifferenceSide selects the B004 form of R(y, x+1) and B(y+2, x+2).
    template <bool colourDifferenceSide, bool red> void RedAndBlueSteps();

    void RunColourPasses();
    void MiddleRow(CI2Matrix* plane);
    void RunMiddlePass(bool grey);
    bool ColourPlanesFit() const;

    int passes_ = 3;
    int q_ = 3, h_ = 6, t_ = 3;
    long long rowStepT_ = 0, fourOc_ = 0;
    bool grey_ = false;

    long long rowR_ = 0, rowY_ = 0, rawEndR_ = 0;
    long long cellR_ = 0, cellC_ = 0, rowEndC_ = 0, cellY_ = 0, cellX_ = 0;
    long long midY_ = 0, midEndY_ = 0;
    const uint16_t* rawCell_ = nullptr;
    long long outCell_ = 0;
    bool edge_ = true;
};

inline int HFFarbinterpolationB001::BayermaskenFarbuebernahme_Gruen1() {
    Put(outG_, 0, 1, Raw(0, t_));
    Put(outG_, 2, 0, Raw(1, 0));
    return 1;
}
inline int HFFarbinterpolationB001::BayermaskenFarbuebernahme_Grau1() {
    Put(outG_, 0, 0, Raw(0, 0));
    Put(outG_, 0, 1, Raw(0, t_));
    Put(outG_, 2, 0, Raw(1, 0));
    Put(outG_, 2, 1, Raw(1, t_));
    return 1;
}
// Edge-directed: the pair along the smaller difference.
inline int HFFarbinterpolationB001::GruenAufBlauInterpolation() {
    const Site s = SiteAt(1, t_);
    Put(outG_, 2, 1, hfgreen::EdgeDirected(s.u, s.d, s.l, s.r));
    return 1;
}
inline int HFFarbinterpolationB001::GruenAufRotInterpolation() {
    const Site s = SiteAt(0, 0);
    Put(outG_, 0, 0, hfgreen::EdgeDirected(s.u, s.d, s.l, s.r));
    return 1;
}

// Red of the band: measured (y,x) copied; (y,x+1) from the raw reds beside the green (B001) or by colour
// difference along the row (B004 on); rows y+2 from the vertical colour differences dV0 (this cell) and dV1
// (next cell):
//   dV0 = floor((raw(r,c) + raw(r+2,c) - G(y,x) - G(y+4,x)) / 2), dV1 the same at c + h, x + 2
//   R(y+2,x) = G(y+2,x) + dV0; R(y+2,x+1) = G(y+2,x+1) + floor((dV0 + dV1) / 2)
// Blue likewise one band row lower: B(y+2,x+1) measured, B(y+2,x+2) beside, B(y+4, x+1/x+2) from eV0, eV1.
template <bool colourDifferenceSide, bool red> inline void HFFarbinterpolationB001::RedAndBlueSteps() {
    if constexpr (red) {
        Put(outR_, 0, 0, Raw(0, 0));
        if constexpr (colourDifferenceSide)
            Put(outR_, 0, 1, Clamp(Gv(0, 1) + Half(int32_t(Raw(0, 0) + Raw(0, h_)) - Gv(0, 0) - Gv(0, 2))));
        else
            Put(outR_, 0, 1, Clamp(int32_t((Raw(0, t_ - 1) + Raw(0, t_ + 1)) / 2)));
        const int32_t dV0 = Half(int32_t(Raw(0, 0) + Raw(2, 0)) - Gv(0, 0) - Gv(4, 0));
        const int32_t dV1 = Half(int32_t(Raw(0, h_) + Raw(2, h_)) - Gv(0, 2) - Gv(4, 2));
        Put(outR_, 2, 0, Clamp(Gv(2, 0) + dV0));
        Put(outR_, 2, 1, Clamp(Gv(2, 1) + Half(dV0 + dV1)));
    } else {
        Put(outB_, 2, 1, Raw(1, t_));
        if constexpr (colourDifferenceSide)
            Put(outB_, 2, 2, Clamp(Gv(2, 2) + Half(int32_t(Raw(1, t_) + Raw(1, t_ + h_)) - Gv(2, 1) - Gv(2, 3))));
        else
            Put(outB_, 2, 2, Clamp(int32_t((Raw(1, h_ - 1) + Raw(1, h_ + 1)) / 2)));
        const int32_t eV0 = Half(int32_t(Raw(1, t_) + Raw(3, t_)) - Gv(2, 1) - Gv(6, 1));
        const int32_t eV1 = Half(int32_t(Raw(1, t_ + h_) + Raw(3, t_ + h_)) - Gv(2, 3) - Gv(6, 3));
        Put(outB_, 4, 1, Clamp(Gv(4, 1) + eV0));
        Put(outB_, 4, 2, Clamp(Gv(4, 2) + Half(eV0 + eV1)));
    }
}

inline int HFFarbinterpolationB001::RotMitGruenInterpolation() {
    RedAndBlueSteps<false, true>();
    return 1;
}
inline int HFFarbinterpolationB001::BlauMitGruenInterpolation() {
    RedAndBlueSteps<false, false>();
    return 1;
}
inline int HFFarbinterpolationB001::UpdatePointerBayerzelle_Gruen1() {
    cellC_ += h_;
    cellX_ += 2;
    rawCell_ += h_;
    outCell_ += 2;
    return 1;
}
inline int HFFarbinterpolationB001::UpdatePointerBayerzelle_RotBlau() {
    return UpdatePointerBayerzelle_Gruen1();
}
