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
// Each pass walks its pointer set: InitPointerBereichK (per pass), UpdatePointerUndWerteZeilenanfangK and
// UpdatePointerZeilenendeK (per row pair) are virtual; UpdatePointerBayerzelleK and the cell steps run per cell
// and are inline members. A row runner (one virtual call per row pair) calls the steps of its class template
// argument Self without virtual dispatch, so the compiler sees one loop. A variant replaces a step by declaring
// one of the same name (a template over Self where the step calls other steps) and overriding the row runners
// that call it with an instantiation for itself.
class BMFarbinterpolation014 : public BMFarbinterpolation000 {
public:
    BMFarbinterpolation014();

    // Interpolates the region of the raw frame into R, G and B (one size, at least the region's part inside the
    // frame at its offset, all four planes distinct). Returns 0 (also, without writing, when the aligned area is
    // too small for the passes), 8 when the planes are refused, 2 when a work plane cannot be had.
    virtual int Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B);

    // The engine's alignment and checks, the two work planes of the output size, the plane selectors,
    // PikSchwelle := 2000. Returns 0, 8 or 2.
    int ParameterInitUndCheck() override;
    // Int 2 into PikSchwelle (every call resets it to 2000). Returns 1.
    int SetParameter(int* ints, double* doubles) override;
    // PikSchwelle into int 2. Returns 1.
    int GetParameter(int* ints, double* doubles) override;

    // ---- Pointer sets (each returns 1)

    // Set 1 (passes 1 to 3): raw, G, the estimate planes and the curvature planes.
    virtual int InitPointerBereich1();
    virtual int UpdatePointerUndWerteZeilenanfang1();
    int UpdatePointerBayerzelle1() noexcept {
        rawZelle_ += 2;
        zelleG_ += 2;
        zelleHP_ += 2;
        zelleVP_ += 2;
        zelleHK_ += 2;
        zelleVK_ += 2;
        return 1;
    }
    virtual int UpdatePointerZeilenende1();
    // Set 2 (the peak pass): raw and G; the row end lies 4 pixels before the area's end.
    virtual int InitPointerBereich2();
    virtual int UpdatePointerUndWerteZeilenanfang2();
    int UpdatePointerBayerzelle2() noexcept {
        rawZelle_ += 2;
        zelleG_ += 2;
        return 1;
    }
    virtual int UpdatePointerZeilenende2();
    // Set 4 (the red and blue pass): raw, R, G and B.
    virtual int InitPointerBereich4();
    virtual int UpdatePointerUndWerteZeilenanfang4();
    int UpdatePointerBayerzelle4() noexcept {
        rawZelle_ += 2;
        zelleR_ += 2;
        zelleG_ += 2;
        zelleB_ += 2;
        return 1;
    }
    virtual int UpdatePointerZeilenende4();

    // ---- Cell steps of the current cell (TL red at rawZelle_; each returns 1)
    //
    //        TL  TR        R  g
    //        BL  BR        g  B

    //   pass 1: G, HP and VP at the greens := max(g, MinGrauwert)
    int BayermaskenFarbuebernahme1() noexcept {
        const ptrdiff_t S = rawColumns_, T = outColumns_;
        const uint16_t gT = dlx::curvature::Store(std::max<int>(rawZelle_[1], MinGrauwert));
        const uint16_t gB = dlx::curvature::Store(std::max<int>(rawZelle_[S], MinGrauwert));
        zelleG_[1] = zelleHP_[1] = zelleVP_[1] = gT;
        zelleG_[T] = zelleHP_[T] = zelleVP_[T] = gB;
        return 1;
    }
    //   pass 1: HP and VP at BR := the row and column curvature estimates of the blue site
    template <class Self> int GruenAufBlauInterpolation() noexcept {
        Self& s = static_cast<Self&>(*this);
        const ptrdiff_t S = rawColumns_, T = outColumns_;
        zelleHP_[T + 1] = dlx::curvature::Store(s.KruemmungsInterpolation(rawZelle_ + S + 1, 1));
        zelleVP_[T + 1] = dlx::curvature::Store(s.KruemmungsInterpolation(rawZelle_ + S + 1, S));
        return 1;
    }
    //   pass 1: the same at TL, the red site
    template <class Self> int GruenAufRotInterpolation() noexcept {
        Self& s = static_cast<Self&>(*this);
        zelleHP_[0] = dlx::curvature::Store(s.KruemmungsInterpolation(rawZelle_, 1));
        zelleVP_[0] = dlx::curvature::Store(s.KruemmungsInterpolation(rawZelle_, rawColumns_));
        return 1;
    }
    //   pass 2, at TL and BR: HK := curvature of HP across the row, VK := curvature of VP across the column
    template <class Self> int GruenKrmMinAufBayermaske() noexcept {
        Self& s = static_cast<Self&>(*this);
        const ptrdiff_t T = outColumns_;
        for (const ptrdiff_t k : {ptrdiff_t(0), T + 1}) {
            zelleHK_[k] = dlx::curvature::Store(s.template Kruemmung2_1d<Self>(zelleHP_ + k, 1, T));
            zelleVK_[k] = dlx::curvature::Store(s.template Kruemmung2_1d<Self>(zelleVP_ + k, T, T));
        }
        return 1;
    }
    //   pass 3, at TL and BR: G := (VK HP + HK VP) / (HK + VK), or (HP + VP) / 2 when both are 0; clamped
    int EckenMittelungAufBayermaske() noexcept {
        const ptrdiff_t T = outColumns_;
        for (const ptrdiff_t k : {ptrdiff_t(0), T + 1})
            zelleG_[k] = uint16_t(dlx::curvature::Clamp(
                dlx::curvature::EckenMittelung(zelleHK_[k], zelleVK_[k], zelleHP_[k], zelleVP_[k]), Lo(), Hi()));
        return 1;
    }
    //   pass 5: R at TL, B at BR := the measured values
    int BayermaskenFarbuebernahme4() noexcept {
        zelleR_[0] = rawZelle_[0];
        zelleB_[outColumns_ + 1] = rawZelle_[rawColumns_ + 1];
        return 1;
    }
    //   pass 5: colour = green + the neighbours' colour-minus-green difference; along the row or the column at
    //   the greens, the mean of both diagonals at the opposite colour
    template <class Self> int RotAufHellgruenInterpolation() noexcept {
        zelleR_[1] = uint16_t(static_cast<Self&>(*this).FarbKorrelation3(zelleG_ + 1, rawZelle_ + 1, 1, 1));
        return 1;
    }
    template <class Self> int RotAufDunkelgruenInterpolation() noexcept {
        const ptrdiff_t S = rawColumns_, T = outColumns_;
        zelleR_[T] = uint16_t(static_cast<Self&>(*this).FarbKorrelation3(zelleG_ + T, rawZelle_ + S, T, S));
        return 1;
    }
    template <class Self> int RotAufBlauInterpolation() noexcept {
        zelleR_[outColumns_ + 1] = uint16_t(Diagonals<Self>(outColumns_ + 1, rawColumns_ + 1));
        return 1;
    }
    template <class Self> int BlauAufHellgruenInterpolation() noexcept {
        const ptrdiff_t S = rawColumns_, T = outColumns_;
        zelleB_[1] = uint16_t(static_cast<Self&>(*this).FarbKorrelation3(zelleG_ + 1, rawZelle_ + 1, T, S));
        return 1;
    }
    template <class Self> int BlauAufDunkelgruenInterpolation() noexcept {
        const ptrdiff_t S = rawColumns_, T = outColumns_;
        zelleB_[T] = uint16_t(static_cast<Self&>(*this).FarbKorrelation3(zelleG_ + T, rawZelle_ + S, 1, 1));
        return 1;
    }
    template <class Self> int BlauAufRotInterpolation() noexcept {
        zelleB_[0] = uint16_t(Diagonals<Self>(0, 0));
        return 1;
    }

    // ---- Computing operations

    // Green estimate at a red or blue site p along step d (see CurvatureKernels.h); not clamped.
    int KruemmungsInterpolation(const uint16_t* p, ptrdiff_t d) noexcept {
        const dlx::curvature::Estimate e = dlx::curvature::KruemmungsInterpolation(p, d);
        KrmSchaetzwert = e.value;
        KrmAktivitaet = e.activity;
        return e.value;
    }
    // Colour from the colour-minus-green differences of the two neighbours, one saturated side ignored.
    int FarbKorrelation3(const uint16_t* g, const uint16_t* r, ptrdiff_t dg, ptrdiff_t dr) const noexcept {
        return dlx::curvature::FarbKorrelation3(g, r, dg, dr, MaxGrauwert);
    }
    // |p[-d] + p[d] - 2 p[0]|
    int Kruemmung1_1d(const uint16_t* p, ptrdiff_t d) const noexcept {
        return int(dlx::curvature::Kruemmung1(p, d));
    }
    // The curvature along d at the four direct neighbours of p (left, right, e before and after), averaged.
    template <class Self> int Kruemmung2_1d(const uint16_t* p, ptrdiff_t d, ptrdiff_t e) const noexcept {
        const Self& s = static_cast<const Self&>(*this);
        return (s.Kruemmung1_1d(p - 1, d) + s.Kruemmung1_1d(p + 1, d) + s.Kruemmung1_1d(p - e, d) +
                s.Kruemmung1_1d(p + e, d)) /
               4;
    }
    // Peak correction of the green g[0] at the raw site r[0] (see CurvatureKernels.h). Returns 1.
    int PikKorrektur(const uint16_t* r, uint16_t* g) const noexcept {
        dlx::curvature::PikKorrektur(r, g, rawColumns_, outColumns_, PikSchwelle, Lo(), Hi());
        return 1;
    }

    int PikSchwelle = 2000;  // peak threshold (set before the first call, so the value reported is defined)
    int KrmSchaetzwert = 0;  // estimate of the last curvature interpolation
    int KrmAktivitaet = 0;   // its activity measure

protected:
    // Argument store, set-up and size check shared by the line's Interpolate. Returns true when the passes are to
    // run; otherwise rc holds the result (set-up failure, or 0 for an area too small).
    bool Begin(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B, int& rc);

    // One pass over a pointer set: init, then per row pair the row start, the row runner, the progress count when
    // the variant reports progress, and the row end.
    template <class Init, class Start, class Row, class End>
    void RunSet(Init&& init, Start&& start, Row&& row, End&& end, bool countProgress) {
        init();
        while (MoreRowPairs()) {
            start();
            row();
            if (countProgress)
                UpdatePixelCounter();
            end();
        }
    }
    // The passes of sets 1, 2 and 4 with the row runner `row` of the class C (this object's class or a base).
    template <class C> void RunSet1(void (C::*row)(), bool countProgress) {
        RunSet([this] { InitPointerBereich1(); }, [this] { UpdatePointerUndWerteZeilenanfang1(); },
               [this, row] { (static_cast<C*>(this)->*row)(); }, [this] { UpdatePointerZeilenende1(); },
               countProgress);
    }
    template <class C> void RunSet2(void (C::*row)(), bool countProgress) {
        RunSet([this] { InitPointerBereich2(); }, [this] { UpdatePointerUndWerteZeilenanfang2(); },
               [this, row] { (static_cast<C*>(this)->*row)(); }, [this] { UpdatePointerZeilenende2(); },
               countProgress);
    }
    template <class C> void RunSet4(void (C::*row)(), bool countProgress) {
        RunSet([this] { InitPointerBereich4(); }, [this] { UpdatePointerUndWerteZeilenanfang4(); },
               [this, row] { (static_cast<C*>(this)->*row)(); }, [this] { UpdatePointerZeilenende4(); },
               countProgress);
    }

    // Row runners, one virtual call per row pair of a pass.
    virtual void GruenKruemmungsZeile();         // pass 1
    virtual void GruenRichtungswichtungZeile();  // pass 2
    virtual void GruenRichtungsmittelungZeile(); // pass 3
    virtual void GruenPikZeile();                // pass 4
    virtual void RotBlauZeile();                 // pass 5

    template <class Self> void GruenKruemmungsZeileT() {
        Self& s = static_cast<Self&>(*this);
        while (rawZelle_ < rawZeilenende_) {
            s.BayermaskenFarbuebernahme1();
            s.template GruenAufBlauInterpolation<Self>();
            s.template GruenAufRotInterpolation<Self>();
            s.UpdatePointerBayerzelle1();
        }
    }
    template <class Self> void GruenRichtungswichtungZeileT() {
        Self& s = static_cast<Self&>(*this);
        while (rawZelle_ < rawZeilenende_) {
            s.template GruenKrmMinAufBayermaske<Self>();
            s.UpdatePointerBayerzelle1();
        }
    }
    template <class Self> void GruenRichtungsmittelungZeileT() {
        Self& s = static_cast<Self&>(*this);
        while (rawZelle_ < rawZeilenende_) {
            s.EckenMittelungAufBayermaske();
            s.UpdatePointerBayerzelle1();
        }
    }
    //   pass 4, at TL then BR, in place (a cell reads the corrections of the cells before it)
    template <class Self> void GruenPikZeileT() {
        Self& s = static_cast<Self&>(*this);
        const ptrdiff_t S = rawColumns_, T = outColumns_;
        while (rawZelle_ < rawZeilenende_) {
            s.PikKorrektur(rawZelle_, zelleG_);
            s.PikKorrektur(rawZelle_ + S + 1, zelleG_ + T + 1);
            s.UpdatePointerBayerzelle2();
        }
    }
    template <class Self> void RotBlauZeileT() {
        Self& s = static_cast<Self&>(*this);
        while (rawZelle_ < rawZeilenende_) {
            s.BayermaskenFarbuebernahme4();
            s.template RotAufHellgruenInterpolation<Self>();
            s.template RotAufDunkelgruenInterpolation<Self>();
            s.template RotAufBlauInterpolation<Self>();
            s.template BlauAufHellgruenInterpolation<Self>();
            s.template BlauAufDunkelgruenInterpolation<Self>();
            s.template BlauAufRotInterpolation<Self>();
            s.UpdatePointerBayerzelle4();
        }
    }

    // Mean of FarbKorrelation3 along both diagonals at the plane and raw offsets k, rk of the cell.
    template <class Self> int Diagonals(ptrdiff_t k, ptrdiff_t rk) noexcept {
        Self& s = static_cast<Self&>(*this);
        const ptrdiff_t S = rawColumns_, T = outColumns_;
        return (s.FarbKorrelation3(zelleG_ + k, rawZelle_ + rk, T - 1, S - 1) +
                s.FarbKorrelation3(zelleG_ + k, rawZelle_ + rk, T + 1, S + 1)) /
               2;
    }

    // Clamp range of computed values, kept within 16 bits.
    int Lo() const noexcept { return std::clamp(MinGrauwert, 0, 65535); }
    int Hi() const noexcept { return std::clamp(MaxGrauwert, 0, 65535); }
    // Offset of the current row pair's first cell in every plane of the output size.
    ptrdiff_t OutOffset() const noexcept { return zeileG_ - planeG_->data; }

    // Vertical (1) and horizontal (2) curvature at red and blue sites; later variants reuse them as alternate
    // planes.
    dlx::Plane16 hilfsbild1_, hilfsbild2_;
    // Plane selectors of set 1 (the horizontal and vertical estimate and curvature planes) with their row and
    // cell pointers.
    CI2Matrix* schaetzH_ = nullptr;
    CI2Matrix* schaetzV_ = nullptr;
    CI2Matrix* kruemmH_ = nullptr;
    CI2Matrix* kruemmV_ = nullptr;
    uint16_t *zeileHP_ = nullptr, *zeileVP_ = nullptr, *zeileHK_ = nullptr, *zeileVK_ = nullptr;
    uint16_t *zelleHP_ = nullptr, *zelleVP_ = nullptr, *zelleHK_ = nullptr, *zelleVK_ = nullptr;
};
