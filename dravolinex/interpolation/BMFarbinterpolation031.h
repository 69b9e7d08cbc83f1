#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation030.h"

// Activity-weighted green and thresholded colour recursion (method id 2032). Seven passes of border 2:
//   0  greens copied, green at red and blue := the row and column curvature estimates weighted by the other
//      direction's activity (the less active direction weighs more)
//   1  green peaks marked at red and blue: the smaller of the row and column second differences (first work plane)
//   2, 3  green peak iterations, correcting only marked sites (mark above RekursionsSchwelle)
//   4  red and blue from colour ratios, 5, 6 red/blue peak iterations (as 026)
// then the trim and mirror. No timing entries. The colour recursion acts only where both planes curve strongly.
class BMFarbinterpolation031 : public BMFarbinterpolation030 {
public:
    BMFarbinterpolation031();

    // As 014's (results 0, 8, 2).
    int Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B) override;

    // ---- Cell steps

    // 014's ratio with the largest residual of the three pairs as activity; returns trunc(c x ratio).
    int KruemmungsInterpolation(const uint16_t* p, ptrdiff_t d) noexcept {
        const dlx::curvature::Estimate e = dlx::curvature::KruemmungsInterpolation031(p, d);
        KrmSchaetzwert = e.value;
        KrmAktivitaet = e.activity;
        return e.value;
    }
    // Green at the site p: (h av + ah v) / (ah + av), or the mean (h + v) / 2 when the row activity ah is 0.
    template <class Self> int GruenAusAktivitaet(const uint16_t* p) noexcept {
        Self& s = static_cast<Self&>(*this);
        const long long h = s.KruemmungsInterpolation(p, 1), ah = KrmAktivitaet;
        const long long v = s.KruemmungsInterpolation(p, rawColumns_), av = KrmAktivitaet;
        const long long g = ah == 0 ? (h + v) / 2 : (h * av + ah * v) / (ah + av);
        return dlx::curvature::Clamp(g, Lo(), Hi());
    }
    float FarbRekursion(int a0, int a1, int a2, int b0, int b1, int b2) const noexcept {
        return dlx::curvature::FarbRekursion031(a0, a1, a2, b0, b1, b2, RekursionsSchwelle);
    }

protected:
    void GruenPikStufe() override;
    void GruenPikIterationZeile() override;
    void RotBlauPikIterationZeile() override;
    virtual void GruenAktivitaetZeile(); // pass 0
    virtual void GruenPikMarkierungZeile(); // pass 1

    //   pass 0, per cell:  R g    G at g := g (unchanged); G at R and B := the activity-weighted estimate
    //                      g B
    template <class Self> void GruenAktivitaetZeileT() {
        Self& s = static_cast<Self&>(*this);
        const ptrdiff_t S = rawColumns_, T = outColumns_, o = OutOffset();
        const uint16_t* raw = rawZeile_;
        uint16_t* g = green_->data + o;
        for (int i = 0, n = Cells(); i < n; ++i) {
            const ptrdiff_t c = 2 * ptrdiff_t(i);
            g[c + 1] = raw[c + 1];
            g[c + T] = raw[c + S];
            g[c + T + 1] = uint16_t(s.template GruenAusAktivitaet<Self>(raw + c + S + 1));
            g[c] = uint16_t(s.template GruenAusAktivitaet<Self>(raw + c));
        }
    }

    //   green peak iteration at marked sites: greens copied; at R and B dst := PikKorrektur(raw, src) where the
    //   mark exceeds RekursionsSchwelle, else src (last two cells of the row pair skipped).
    template <class Self> void GruenPikIterationZeileT() {
        const Self& s = static_cast<const Self&>(*this);
        const ptrdiff_t S = rawColumns_, T = outColumns_, o = OutOffset();
        const uint16_t* raw = rawZeile_;
        const uint16_t* src = pikQuelle_[0]->data + o;
        const uint16_t* mark = hilfsbild1_->data + o;
        uint16_t* dst = pikZiel_[0]->data + o;
        const int rs = RekursionsSchwelle;
        for (int i = 0, n = Cells() - 2; i < n; ++i) {
            const ptrdiff_t c = 2 * ptrdiff_t(i);
            dst[c + 1] = src[c + 1];
            dst[c + T] = src[c + T];
            for (const auto& [site, rawSite] : {std::pair{c, c}, std::pair{c + T + 1, c + S + 1}})
                dst[site] = mark[site] > rs ? uint16_t(s.template PikKorrektur<Self>(raw + rawSite, src + site))
                                            : src[site];
        }
    }
};
