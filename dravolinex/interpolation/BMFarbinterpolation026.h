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

    // ---- Pointer sets (each returns 1)

    // Set 2 (the green peak iterations): raw and the source and destination green planes; the row end lies 4
    // pixels before the area's end.
    int InitPointerBereich2() override;
    int UpdatePointerUndWerteZeilenanfang2() override;
    int UpdatePointerBayerzelle2() noexcept {
        rawZelle_ += 2;
        zelleQuelle_[0] += 2;
        zelleZiel_[0] += 2;
        return 1;
    }
    int UpdatePointerZeilenende2() override;
    // Set 5 (the red/blue peak iterations): G and the source and destination red and blue planes; the row end
    // lies 4 pixels before the area's end.
    virtual int InitPointerBereich5();
    virtual int UpdatePointerUndWerteZeilenanfang5();
    int UpdatePointerBayerzelle5() noexcept {
        rawZelle_ += 2;
        zelleG_ += 2;
        for (int k = 1; k < 3; ++k) {
            zelleQuelle_[k] += 2;
            zelleZiel_[k] += 2;
        }
        return 1;
    }
    virtual int UpdatePointerZeilenende5();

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
    template <class C> void RunSet5(void (C::*row)()) {
        RunSet([this] { InitPointerBereich5(); }, [this] { UpdatePointerUndWerteZeilenanfang5(); },
               [this, row] { (static_cast<C*>(this)->*row)(); }, [this] { UpdatePointerZeilenende5(); }, false);
    }

    //   green peak iteration, per cell: the greens copied; at R and B dst := PikKorrektur(raw, src) where
    //   |dst - src| > PikSchwelle2, else src.
    template <class Self> void GruenPikIterationZeileT() {
        Self& s = static_cast<Self&>(*this);
        const ptrdiff_t S = rawColumns_, T = outColumns_;
        const int t2 = PikSchwelle2;
        while (rawZelle_ < rawZeilenende_) {
            const uint16_t* src = zelleQuelle_[0];
            uint16_t* dst = zelleZiel_[0];
            dst[1] = src[1];
            dst[T] = src[T];
            for (const auto& [site, rawSite] : {std::pair{ptrdiff_t(0), ptrdiff_t(0)}, std::pair{T + 1, S + 1}}) {
                if (std::abs(int(dst[site]) - int(src[site])) > t2)
                    dst[site] = uint16_t(s.template PikKorrektur<Self>(rawZelle_ + rawSite, src + site));
                else
                    dst[site] = src[site];
            }
            s.UpdatePointerBayerzelle2();
        }
    }

    //   red/blue peak iteration, per cell, at R(TL), B(BR), R(TR), R(BL), R(BR), B(TR), B(BL), B(TL):
    //   dst := PikKorrektur1(G, src) where |dst - src| > PikSchwelle2, else src.
    template <class Self> void RotBlauPikIterationZeileT() {
        Self& s = static_cast<Self&>(*this);
        const ptrdiff_t T = outColumns_;
        const int t2 = PikSchwelle2;
        while (rawZelle_ < rawZeilenende_) {
            const uint16_t* g = zelleG_;
            const auto site = [&](int plane, ptrdiff_t k) {
                const uint16_t* src = zelleQuelle_[plane];
                uint16_t* dst = zelleZiel_[plane];
                if (std::abs(int(dst[k]) - int(src[k])) > t2)
                    dst[k] = uint16_t(s.template PikKorrektur1<Self>(g + k, src + k));
                else
                    dst[k] = src[k];
            };
            site(1, 0);
            site(2, T + 1);
            site(1, 1);
            site(1, T);
            site(1, T + 1);
            site(2, 1);
            site(2, T);
            site(2, 0);
            s.UpdatePointerBayerzelle5();
        }
    }

    // Sources and destinations of the iteration in progress: [0] green, [1] red, [2] blue.
    void SelectPeakPlanes(bool colours);
    CI2Matrix* pikQuelle_[3] = {};
    CI2Matrix* pikZiel_[3] = {};
    uint16_t* zeileQuelle_[3] = {};
    uint16_t* zeileZiel_[3] = {};
    uint16_t* zelleQuelle_[3] = {};
    uint16_t* zelleZiel_[3] = {};
    float pikGewichtF_ = 0.8f;
    bool zeitEintraege_ = true; // whether the stages log into the timing table
    void Eintrag(int id, const char* text) {
        if (zeitEintraege_)
            ZeitTabelle->AddEintrag(id, text);
    }
};
