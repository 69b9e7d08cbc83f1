#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation035.h"

#include <cstdlib>

// Hue passes with progress reports (method id 2037): the three green passes of 033, then six hue passes, nine
// passes of border 4 in all:
//   4  reduced hues at red and blue: M c / (c + g)
//   5  reduced hues at the greens: mean of the two nearest red (blue) hues along the row and the column
//   6  direction averaging at the greens (results parked at the red and blue sites of the same plane)
//   7  full hues at the greens: the three chromaticities scaled to the sum M
//   8  hues at red and blue from the greens' hues, row and column weighted by the other's smoothness
//   9  every pixel's colours from its hues and its green value
// M = FarbtonSkala. Progress is counted after every row pair of every pass at the pass's cost; a cancel by the
// progress function throws kErrCancelledFullFrame (3) after ParameterExit. No border mirror: outside the last
// pass's area the planes keep what the passes wrote there, or their earlier content. Timing entries carry the
// valid area, the progress remainder and the count.
//
// The hue passes walk pointer set 4 (raw, R, G and B over the full row) and call the hue steps below, which
// are not virtual; the products are formed in 64 bits (a small green hue makes the factor k large).
class BMFarbinterpolation036 : public BMFarbinterpolation035 {
public:
    using i64 = long long;

    BMFarbinterpolation036();

    // As 014's (results 0, 8, 2); a cancel throws 3.
    int Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) override;

    // Set 4 without the quotient buffers of 034 (each returns 1).
    int InitPointerBereich4() override;
    int UpdatePointerUndWerteZeilenanfang4() override;
    int UpdatePointerBayerzelle4() noexcept { return BMFarbinterpolation014::UpdatePointerBayerzelle4(); }
    int UpdatePointerZeilenende4() override;

    // ---- Hue steps (each returns 1). a /1 b is a / b with a b of 0 taken as 1; divisions truncate.

    // pass 4: h[0] := M c[0] /1 (c[0] + g[0])
    int FarbtonBerechnung1(uint16_t* h, const uint16_t* c, const uint16_t* g) const noexcept {
        h[0] = dlx::curvature::Store(Div1(M() * c[0], i64(c[0]) + g[0]));
        return 1;
    }
    // pass 5: p[d] := (p[0] + p[2d]) / 2
    int FarbtonBerechnung2(uint16_t* p, ptrdiff_t d) const noexcept {
        p[d] = uint16_t((i64(p[0]) + p[2 * d]) / 2);
        return 1;
    }
    // pass 6, one direction d at p: v := (p[-d] + p[0] + p[d]) / 3, w := max(1, |p[0] - p[-d]| + |p[d] - p[0]|)
    int FarbtonRichtungswerte1(const uint16_t* p, ptrdiff_t d, int& v, int& w) const noexcept {
        v = (int(p[-d]) + p[0] + p[d]) / 3;
        w = std::max(1, std::abs(int(p[0]) - p[-d]) + std::abs(int(p[d]) - p[0]));
        return 1;
    }
    // pass 6: the values and weights of the row (2), the column (2T) and both diagonals (T + 1, T - 1) at p,
    // kept for FarbtonRichtungsMittelung1
    int FarbtonRichtungsMittelung2(const uint16_t* p) noexcept {
        const ptrdiff_t T = outColumns_;
        const ptrdiff_t d[4] = {2, 2 * T, T + 1, T - 1};
        for (int k = 0; k < 4; ++k)
            FarbtonRichtungswerte1(p, d[k], richtungsWert_[k], richtungsGewicht_[k]);
        return 1;
    }
    // pass 6: h[0] := (W sum(v) - sum(w v)) / 3W, W the sum of the weights: each direction weighs (W - w) / 3W
    int FarbtonRichtungsMittelung1(uint16_t* h) const noexcept {
        i64 W = 0, sv = 0, swv = 0;
        for (int k = 0; k < 4; ++k) {
            W += richtungsGewicht_[k];
            sv += richtungsWert_[k];
            swv += i64(richtungsGewicht_[k]) * richtungsWert_[k];
        }
        h[0] = uint16_t((W * sv - swv) / (3 * W));
        return 1;
    }
    // pass 7 at a green site (green g, its parked hues rho, beta; R, G, B of the site at r, g, b):
    //   r' = max(1, g rho / (M - rho)), b' = max(1, g beta / (M - beta)), g' = g or 1, s = r' + g' + b';
    //   G, R, B := g' M / s, r' M / s, b' M / s
    int FarbtonBerechnung3(const uint16_t* rho, uint16_t* r, uint16_t* g, const uint16_t* beta,
                           uint16_t* b) const noexcept {
        const i64 M = this->M(), gv = g[0], rv = rho[0], bv = beta[0];
        const i64 r1 = std::max<i64>(1, Div1(gv * rv, M - rv));
        const i64 b1 = std::max<i64>(1, Div1(gv * bv, M - bv));
        const i64 g1 = gv == 0 ? 1 : gv;
        const i64 s = r1 + g1 + b1;
        g[0] = dlx::curvature::Store(g1 * M / s);
        r[0] = dlx::curvature::Store(r1 * M / s);
        b[0] = dlx::curvature::Store(b1 * M / s);
        return 1;
    }
    // pass 8, one direction d at p: v := (p[-d] + p[d]) / 2, w := max(1, |p[d] - p[-d]|)
    int FarbtonRichtungswerte2(const uint16_t* p, ptrdiff_t d, int& v, int& w) const noexcept {
        v = (int(p[-d]) + p[d]) / 2;
        w = std::max(1, std::abs(int(p[d]) - p[-d]));
        return 1;
    }
    // pass 8: the row (h, wh) and column (v, wv) values at p, kept for FarbtonRichtungsMittelung3
    int FarbtonRichtungsMittelung4(const uint16_t* p) noexcept {
        FarbtonRichtungswerte2(p, 1, richtungsWert_[0], richtungsGewicht_[0]);
        FarbtonRichtungswerte2(p, outColumns_, richtungsWert_[1], richtungsGewicht_[1]);
        return 1;
    }
    // pass 8: h[0] := (wh v + wv h) / (wh + wv)
    int FarbtonRichtungsMittelung3(uint16_t* h) const noexcept {
        const i64 hv = richtungsWert_[0], wh = richtungsGewicht_[0], vv = richtungsWert_[1], wv = richtungsGewicht_[1];
        h[0] = uint16_t((wh * vv + wv * hv) / (wh + wv));
        return 1;
    }
    // pass 9: k := v[0] M / gt, gt the green hue gt[0] (1 when 0), kept for the two steps below
    int FarbSummenberechnung2(const uint16_t* v, const uint16_t* gt) noexcept {
        const i64 g = gt[0] == 0 ? 1 : gt[0];
        farbSumme_ = i64(v[0]) * M() / g;
        return 1;
    }
    // pass 9: c[0] := clamp(c[0] k / M)
    int Farbwertberechnung1(uint16_t* c) const noexcept {
        c[0] = ClampU(i64(c[0]) * farbSumme_ / M());
        return 1;
    }
    // pass 9: c[0] := clamp(k (M - gt - o) / M), gt (1 when 0) and o the site's green and other hue
    int Farbwertberechnung2(uint16_t* c, const uint16_t* gt, const uint16_t* o) const noexcept {
        const i64 g = gt[0] == 0 ? 1 : gt[0];
        c[0] = ClampU(farbSumme_ * (M() - g - o[0]) / M());
        return 1;
    }
    // pass 9, TL: the green waiting in R; R from the sum, B scaled; G := that green
    int RotPixelFarben() noexcept {
        const uint16_t gv = zelleR_[0];
        FarbSummenberechnung2(&gv, zelleG_);
        Farbwertberechnung2(zelleR_, zelleG_, zelleB_);
        Farbwertberechnung1(zelleB_);
        zelleG_[0] = gv;
        return 1;
    }
    // pass 9, TR and BL: R and B scaled; G := the measured green
    int HellgruenPixelFarben() noexcept { return GruenPixel(1, rawZelle_ + 1); }
    int DunkelgruenPixelFarben() noexcept { return GruenPixel(outColumns_, rawZelle_ + rawColumns_); }
    // pass 9, BR: the green waiting in B; B from the sum, R scaled; G := that green
    int BlauPixelFarben() noexcept {
        const ptrdiff_t k = outColumns_ + 1;
        const uint16_t gv = zelleB_[k];
        FarbSummenberechnung2(&gv, zelleG_ + k);
        Farbwertberechnung2(zelleB_ + k, zelleG_ + k, zelleR_ + k);
        Farbwertberechnung1(zelleR_ + k);
        zelleG_[k] = gv;
        return 1;
    }

    int FarbtonSkala = 16383;

protected:
    virtual void ReduzierteToeneRotBlauZeile(); // pass 4
    virtual void ReduzierteToeneGruenZeile();   // pass 5
    virtual void RichtungsmittelungZeile();     // pass 6
    virtual void FarbtoeneGruenZeile();         // pass 7
    virtual void FarbtoeneRotBlauZeile();       // pass 8
    virtual void FarbwerteZeile();              // pass 9

    // Entry "<text> : rows columns remainder count".
    void Eintrag036(int id, const char* text);

    i64 M() const noexcept { return FarbtonSkala; }
    static i64 Div1(i64 a, i64 b) noexcept { return a / (b == 0 ? 1 : b); }
    uint16_t ClampU(i64 v) const noexcept { return uint16_t(v < Lo() ? Lo() : (v > Hi() ? Hi() : v)); }
    int GruenPixel(ptrdiff_t k, const uint16_t* measured) noexcept {
        FarbSummenberechnung2(measured, zelleG_ + k);
        Farbwertberechnung1(zelleR_ + k);
        Farbwertberechnung1(zelleB_ + k);
        zelleG_[k] = measured[0];
        return 1;
    }

    // Direction values and weights of FarbtonRichtungsMittelung2 / 4, and the factor k of FarbSummenberechnung2.
    int richtungsWert_[4] = {};
    int richtungsGewicht_[4] = {};
    i64 farbSumme_ = 0;
};
