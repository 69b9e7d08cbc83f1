#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation014.h"

#include <cmath>

// Peak iterations with colour recursion (method id 2027): the three green passes of 014, then two green peak
// iterations, red and blue from colour ratios, and two red/blue peak iterations; eight passes of border 2 and a
// timing entry per stage. A peak iteration writes the alternate plane from the current one (the first
// iteration) or back (the second); where the destination differs from the source by more than PikSchwelle2 it
// takes a correction that blends the value with its best colour-recursion estimate, elsewhere the source. The
// alternate planes are filled first (65535 for green, 257 for red and blue), so every result is defined.
class BMFarbinterpolation026 : public BMFarbinterpolation014 {
public:
    BMFarbinterpolation026();

    // As 014's (results 0, 8, 2); the timing table holds ids 0 to 9 after a call that ran its passes.
    int Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) override;
    // Int 2 into PikSchwelle (read by no step of this line), double 0 into PikGewicht. Returns 1.
    int SetParameter(int* ints, double* doubles) override;
    // The same entries back. Returns 1.
    int GetParameter(int* ints, double* doubles) override;

    double PikGewicht = 0.8;     // weight of the current value in every peak correction
    int PikIterationen = 2;      // green and red/blue peak iterations
    int PikZaehler = 0;          // iteration in progress
    int PikSchwelle2 = 100;      // change threshold of the peak iterations
    int RekursionsSchwelle = 100; // second-difference threshold of the colour recursion (030 on)

    // ---- Cell steps

    float FarbRekursion(int a0, int a1, int a2, int b0, int b1, int b2) const noexcept {
        return dlx::curvature::FarbRekursion026(a0, a1, a2, b0, b1, b2);
    }
    // Green at a red or blue site (r raw, g the green source): the nearer of the row and column recursion
    // estimates, blended with the current value by the weight.
    template <class Self> int PikKorrektur(const uint16_t* r, const uint16_t* g) const noexcept {
        const Self& s = static_cast<const Self&>(*this);
        const ptrdiff_t S = rawColumns_, T = outColumns_;
        const int g0 = g[0];
        const float h = s.FarbRekursion(g0, g[2], g[-2], r[0], r[2], r[-2]);
        const float v = s.FarbRekursion(g0, g[2 * T], g[-2 * T], r[0], r[2 * S], r[-2 * S]);
        const float e = std::fabs(float(g0) - h) <= std::fabs(float(g0) - v) ? h : v;
        return dlx::curvature::ClampTrunc(float(g0) * pikGewichtF_ + e * (1.0f - pikGewichtF_), Lo(), Hi());
    }
    // Colour c at any site from the green g through the row and column recursions, blended likewise.
    template <class Self> int PikKorrektur1(const uint16_t* g, const uint16_t* c) const noexcept {
        const Self& s = static_cast<const Self&>(*this);
        const ptrdiff_t T = outColumns_;
        const int c0 = c[0];
        const float h = s.FarbRekursion(c0, c[2], c[-2], g[0], g[2], g[-2]);
        const float v = s.FarbRekursion(c0, c[2 * T], c[-2 * T], g[0], g[2 * T], g[-2 * T]);
        const float e = std::fabs(float(c0) - h) <= std::fabs(float(c0) - v) ? h : v;
        return dlx::curvature::ClampTrunc(float(c0) * pikGewichtF_ + e * (1.0f - pikGewichtF_), Lo(), Hi());
    }
    // Colour from the colour-to-green ratios of the two neighbours (no saturation test), clamped.
    int FarbKorrelation3(const uint16_t* g, const uint16_t* r, ptrdiff_t dg, ptrdiff_t dr) const noexcept {
        return dlx::curvature::FarbKorrelation3F(g, r, dg, dr, Lo(), Hi());
    }

protected:
    // Stages of Interpolate that the later variants replace.
    virtual void GruenPikStufe();   // the green peak iterations with their fill and entries
    virtual void RotBlauPass();     // the red/blue initialisation pass
    virtual void RotBlauPikStufe(); // the red/blue peak iterations with their fill and entries
    // After the last pass: the one-pixel trim and the mirror, ParameterExit.
    virtual void Abschluss();

    void RotBlauZeile() override;
    virtual void GruenPikIterationZeile();
    virtual void RotBlauPikIterationZeile();

    //   green peak iteration, per cell (last two cells of the row pair skipped): the greens copied; at R and B
    //   dst := PikKorrektur(raw, src) where |dst - src| > PikSchwelle2, else src.
    template <class Self> void GruenPikIterationZeileT() {
        const Self& s = static_cast<const Self&>(*this);
        const ptrdiff_t S = rawColumns_, T = outColumns_, o = OutOffset();
        const uint16_t* raw = rawZeile_;
        const uint16_t* src = pikQuelle_[0]->data + o;
        uint16_t* dst = pikZiel_[0]->data + o;
        const int t2 = PikSchwelle2;
        for (int i = 0, n = Cells() - 2; i < n; ++i) {
            const ptrdiff_t c = 2 * ptrdiff_t(i);
            dst[c + 1] = src[c + 1];
            dst[c + T] = src[c + T];
            for (const auto& [site, rawSite] : {std::pair{c, c}, std::pair{c + T + 1, c + S + 1}}) {
                if (std::abs(int(dst[site]) - int(src[site])) > t2)
                    dst[site] = uint16_t(s.template PikKorrektur<Self>(raw + rawSite, src + site));
                else
                    dst[site] = src[site];
            }
        }
    }

    //   red/blue peak iteration, per cell (last two skipped), at R(TL), B(BR), R(TR), R(BL), R(BR), B(TR),
    //   B(BL), B(TL): dst := PikKorrektur1(G, src) where |dst - src| > PikSchwelle2, else src.
    template <class Self> void RotBlauPikIterationZeileT() {
        const Self& s = static_cast<const Self&>(*this);
        const ptrdiff_t T = outColumns_, o = OutOffset();
        const uint16_t* g = green_->data + o;
        const uint16_t* srcR = pikQuelle_[1]->data + o;
        const uint16_t* srcB = pikQuelle_[2]->data + o;
        uint16_t* dstR = pikZiel_[1]->data + o;
        uint16_t* dstB = pikZiel_[2]->data + o;
        const int t2 = PikSchwelle2;
        const auto site = [&](const uint16_t* src, uint16_t* dst, ptrdiff_t k) {
            if (std::abs(int(dst[k]) - int(src[k])) > t2)
                dst[k] = uint16_t(s.template PikKorrektur1<Self>(g + k, src + k));
            else
                dst[k] = src[k];
        };
        for (int i = 0, n = Cells() - 2; i < n; ++i) {
            const ptrdiff_t c = 2 * ptrdiff_t(i);
            site(srcR, dstR, c);
            site(srcB, dstB, c + T + 1);
            site(srcR, dstR, c + 1);
            site(srcR, dstR, c + T);
            site(srcR, dstR, c + T + 1);
            site(srcB, dstB, c + 1);
            site(srcB, dstB, c + T);
            site(srcB, dstB, c);
        }
    }

    // Sources and destinations of the iteration in progress: [0] green, [1] red, [2] blue.
    void SelectPeakPlanes(bool colours);
    CI2Matrix* pikQuelle_[3] = {};
    CI2Matrix* pikZiel_[3] = {};
    float pikGewichtF_ = 0.8f;
    bool zeitEintraege_ = true; // whether the stages log into the timing table
    void Eintrag(int id, const char* text) {
        if (zeitEintraege_)
            ZeitTabelle->AddEintrag(id, text);
    }
};
