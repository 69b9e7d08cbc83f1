#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation000.h"
#include "dravolinex/interpolation/CurvatureKernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Curvature interpolation with peak correction (method id 2015), the first multi-pass variant and the base of
// the 026 to 040 line. Five passes of border 2:
//   1  greens copied, green at red and blue estimated along the row (into R) and the column (into B)
//   2  curvature of each estimate plane across its direction (into two work planes)
//   3  green := each direction's estimate weighted by the other direction's curvature
//   4  peak correction of green where the colour difference stands out from all four same-colour neighbours
//   5  red and blue from colour differences to green
// then the outermost ring is trimmed and the border mirrored. The caller's R and B serve as scratch until pass 5
// overwrites them. The work planes are kept between calls of one size (freed on a size change and at
// destruction); every value a pass reads was written earlier in the same call, so results never depend on them.
//
// Cell steps are non-virtual members: a later variant hides a step by name and re-instantiates the row runners
// that call it with itself as Self (one virtual call per row pair, the steps inlined).
class BMFarbinterpolation014 : public BMFarbinterpolation000 {
public:
    BMFarbinterpolation014();

    // Interpolates the region of the raw frame into R, G and B (one size, at least the region's part inside the
    // frame at its offset, all four planes distinct). Returns 0 (also, without writing, when the aligned area is
    // too small for the passes), 8 when the planes are refused, 2 when a work plane cannot be had.
    virtual int Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B);

    // The engine's alignment and checks, the two work planes of the output size, PikSchwelle := 2000. Returns 0,
    // 8 or 2.
    int ParameterInitUndCheck() override;
    // Int 2 into PikSchwelle (every call resets it to 2000). Returns 1.
    int SetParameter(int* ints, double* doubles) override;
    // PikSchwelle into int 2. Returns 1.
    int GetParameter(int* ints, double* doubles) override;

    int PikSchwelle = 2000;  // peak threshold (set before the first call, so the value reported is defined)
    int KrmSchaetzwert = 0;  // estimate of the last curvature interpolation
    int KrmAktivitaet = 0;   // its activity measure

    // ---- Cell steps (public so that the row runners of the base can reach a variant's steps)

    // Green estimate at a red or blue site p along step d (see CurvatureKernels.h); not clamped.
    int KruemmungsInterpolation(const uint16_t* p, ptrdiff_t d) noexcept {
        const dlx::curvature::Estimate e = dlx::curvature::KruemmungsInterpolation(p, d);
        KrmSchaetzwert = e.value;
        KrmAktivitaet = e.activity;
        return e.value;
    }
    // Row and column estimates of the site p into hp[0] and vp[0].
    template <class Self> void GruenAufRotInterpolation(const uint16_t* p, uint16_t* hp, uint16_t* vp) noexcept {
        Self& s = static_cast<Self&>(*this);
        hp[0] = dlx::curvature::Store(s.KruemmungsInterpolation(p, 1));
        vp[0] = dlx::curvature::Store(s.KruemmungsInterpolation(p, rawColumns_));
    }
    template <class Self> void GruenAufBlauInterpolation(const uint16_t* p, uint16_t* hp, uint16_t* vp) noexcept {
        static_cast<Self&>(*this).template GruenAufRotInterpolation<Self>(p, hp, vp);
    }
    // Colour from the colour-minus-green differences of the two neighbours, one saturated side ignored.
    int FarbKorrelation3(const uint16_t* g, const uint16_t* r, ptrdiff_t dg, ptrdiff_t dr) const noexcept {
        return dlx::curvature::FarbKorrelation3(g, r, dg, dr, MaxGrauwert);
    }

protected:
    // Argument store, set-up and size check shared by the line's Interpolate. Returns true when the passes are to
    // run; otherwise rc holds the result (set-up failure, or 0 for an area too small).
    bool Begin(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, int& rc);

    // Row runners, one virtual call per row pair of a pass.
    virtual void GruenKruemmungsZeile();      // pass 1
    virtual void GruenRichtungswichtungZeile(); // pass 2
    virtual void GruenRichtungsmittelungZeile(); // pass 3
    virtual void GruenPikZeile();             // pass 4
    virtual void RotBlauZeile();              // pass 5

    //   pass 1, per cell (g measured greens, R red, B blue; hp/vp the estimate planes):
    //        R  g         G, hp, vp at g := max(g, MinGrauwert)
    //        g  B         hp, vp at R and B := curvature estimates along the row and the column
    template <class Self> void GruenKruemmungsZeileT() {
        Self& s = static_cast<Self&>(*this);
        const ptrdiff_t S = rawColumns_, T = outColumns_, o = OutOffset();
        const uint16_t* raw = rawZeile_;
        uint16_t* g = green_->data + o;
        uint16_t* hp = red_->data + o;
        uint16_t* vp = blue_->data + o;
        const int lo = MinGrauwert;
        for (int i = 0, n = Cells(); i < n; ++i) {
            const ptrdiff_t c = 2 * ptrdiff_t(i);
            const uint16_t gT = dlx::curvature::Store(std::max<int>(raw[c + 1], lo));
            const uint16_t gB = dlx::curvature::Store(std::max<int>(raw[c + S], lo));
            g[c + 1] = hp[c + 1] = vp[c + 1] = gT;
            g[c + T] = hp[c + T] = vp[c + T] = gB;
            s.template GruenAufBlauInterpolation<Self>(raw + c + S + 1, hp + c + T + 1, vp + c + T + 1);
            s.template GruenAufRotInterpolation<Self>(raw + c, hp + c, vp + c);
        }
    }

    //   pass 5, per cell: R and B keep their measured values; elsewhere colour = green + the neighbours'
    //   colour-minus-green difference, along the row or column at the greens, on both diagonals (mean) at the
    //   opposite colour.
    template <class Self> void RotBlauZeileT() {
        Self& s = static_cast<Self&>(*this);
        const ptrdiff_t S = rawColumns_, T = outColumns_, o = OutOffset();
        const uint16_t* raw = rawZeile_;
        const uint16_t* g = green_->data + o;
        uint16_t* R = red_->data + o;
        uint16_t* B = blue_->data + o;
        for (int i = 0, n = Cells(); i < n; ++i) {
            const ptrdiff_t c = 2 * ptrdiff_t(i);
            const ptrdiff_t tl = c, tr = c + 1, bl = c + T, br = c + T + 1;
            const ptrdiff_t rtl = c, rtr = c + 1, rbl = c + S, rbr = c + S + 1;
            R[tl] = raw[rtl];
            B[br] = raw[rbr];
            R[tr] = uint16_t(s.FarbKorrelation3(g + tr, raw + rtr, 1, 1));
            R[bl] = uint16_t(s.FarbKorrelation3(g + bl, raw + rbl, T, S));
            R[br] = uint16_t((s.FarbKorrelation3(g + br, raw + rbr, T - 1, S - 1) +
                              s.FarbKorrelation3(g + br, raw + rbr, T + 1, S + 1)) /
                             2);
            B[tr] = uint16_t(s.FarbKorrelation3(g + tr, raw + rtr, T, S));
            B[bl] = uint16_t(s.FarbKorrelation3(g + bl, raw + rbl, 1, 1));
            B[tl] = uint16_t((s.FarbKorrelation3(g + tl, raw + rtl, T - 1, S - 1) +
                              s.FarbKorrelation3(g + tl, raw + rtl, T + 1, S + 1)) /
                             2);
        }
    }

    int Cells() const noexcept { return arbeitsbereich_.columns / 2; }
    // Offset of the current row pair's first cell in every plane of the output size.
    ptrdiff_t OutOffset() const noexcept { return zeileR_ - planeR_->data; }
    // Clamp range of computed values, kept within 16 bits.
    int Lo() const noexcept { return std::clamp(MinGrauwert, 0, 65535); }
    int Hi() const noexcept { return std::clamp(MaxGrauwert, 0, 65535); }

    // Vertical (1) and horizontal (2) curvature at red and blue sites; later variants reuse them as alternate
    // planes.
    dlx::Plane16 hilfsbild1_, hilfsbild2_;
};
