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
    //   pass 0: G at BR and at TL := the activity-weighted estimates of the blue and the red site
    template <class Self> int GruenAufBlauInterpolation() noexcept {
        zelleG_[outColumns_ + 1] =
            uint16_t(static_cast<Self&>(*this).template GruenAusAktivitaet<Self>(rawZelle_ + rawColumns_ + 1));
        return 1;
    }
    template <class Self> int GruenAufRotInterpolation() noexcept {
        zelleG_[0] = uint16_t(static_cast<Self&>(*this).template GruenAusAktivitaet<Self>(rawZelle_));
        return 1;
    }
    //   pass 0: G at the greens := the measured values
    int BayermaskenFarbuebernahme0() noexcept {
        zelleG_[1] = rawZelle_[1];
        zelleG_[outColumns_] = rawZelle_[rawColumns_];
        return 1;
    }
    //   pass 1, at TL and BR: mark (first work plane) := the smaller of the row and column second differences of G
    template <class Self> int GruenPikMarkierungAufRotUndBlau() noexcept {
        const Self& s = static_cast<const Self&>(*this);
        const ptrdiff_t T = outColumns_;
        for (const ptrdiff_t k : {ptrdiff_t(0), T + 1})
            zelleVK_[k] = dlx::curvature::Store(std::min(s.Kruemmung1_1d(zelleG_ + k, 1), s.Kruemmung1_1d(zelleG_ + k, T)));
        return 1;
    }
    float FarbRekursion(int a0, int a1, int a2, int b0, int b1, int b2) const noexcept {
        return dlx::curvature::FarbRekursion031(a0, a1, a2, b0, b1, b2, RekursionsSchwelle);
    }

    // ---- Pointer sets (each returns 1)

    // Set 0 (pass 0): raw and G only, the full row length.
    virtual int InitPointerBereich0();
    virtual int UpdatePointerUndWerteZeilenanfang0();
    int UpdatePointerBayerzelle0() noexcept {
        rawZelle_ += 2;
        zelleG_ += 2;
        return 1;
    }
    virtual int UpdatePointerZeilenende0();
    // Set 2 (the green peak iterations) also walks the marks of pass 1.
    int InitPointerBereich2() override;
    int UpdatePointerUndWerteZeilenanfang2() override;
    int UpdatePointerBayerzelle2() noexcept {
        BMFarbinterpolation026::UpdatePointerBayerzelle2();
        zelleVK_ += 2;
        return 1;
    }
    int UpdatePointerZeilenende2() override;

protected:
    void GruenPikStufe() override;
    void GruenPikIterationZeile() override;
    void RotBlauPikIterationZeile() override;
    virtual void GruenAktivitaetZeile();    // pass 0
    virtual void GruenPikMarkierungZeile(); // pass 1

    template <class Self> void GruenAktivitaetZeileT() {
        Self& s = static_cast<Self&>(*this);
        while (rawZelle_ < rawZeilenende_) {
            s.BayermaskenFarbuebernahme0();
            s.template GruenAufBlauInterpolation<Self>();
            s.template GruenAufRotInterpolation<Self>();
            s.UpdatePointerBayerzelle0();
        }
    }
    template <class Self> void GruenPikMarkierungZeileT() {
        Self& s = static_cast<Self&>(*this);
        while (rawZelle_ < rawZeilenende_) {
            s.template GruenPikMarkierungAufRotUndBlau<Self>();
            s.UpdatePointerBayerzelle1();
        }
    }

    //   green peak iteration at marked sites: greens copied; at R and B dst := PikKorrektur(raw, src) where the
    //   mark exceeds RekursionsSchwelle, else src (last two cells of the row pair skipped).
    template <class Self> void GruenPikIterationZeileT() {
        Self& s = static_cast<Self&>(*this);
        const ptrdiff_t S = rawColumns_, T = outColumns_;
        const int rs = RekursionsSchwelle;
        while (rawZelle_ < rawZeilenende_) {
            const uint16_t* src = zelleQuelle_[0];
            uint16_t* dst = zelleZiel_[0];
            dst[1] = src[1];
            dst[T] = src[T];
            for (const auto& [site, rawSite] : {std::pair{ptrdiff_t(0), ptrdiff_t(0)}, std::pair{T + 1, S + 1}})
                dst[site] = zelleVK_[site] > rs
                                ? uint16_t(s.template PikKorrektur<Self>(rawZelle_ + rawSite, src + site))
                                : src[site];
            s.UpdatePointerBayerzelle2();
        }
    }
};
