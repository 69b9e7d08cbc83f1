#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation.h"

#include "dravolinex/interpolation/CurvatureKernels.h"

#include <algorithm>
#include <vector>

// The older curvature interpolation (method id 1015 of the nine-argument form): the five passes of
// BMFarbinterpolation014 with the same formulas (CurvatureKernels.h) on the older base's single area (raw and
// output margins 2): every pass covers the whole area, the peak pass the area inset by 2 (its last two cells of a
// row pair left out, as in 014), the measured greens are copied unraised, and the curvatures go to the caller's
// scratch planes (horizontal to Y, vertical to X). With the region's flag 0 the border is mirrored.
//
// Reads outside the area: passes 2 and 5 read the estimate planes (R, B) and G up to two pixels outside the area,
// where no pass writes. For those reads the two-pixel ring around the area is lent: its values in R, G and B are
// saved, replaced by the raw values at the same positions (the measured mosaic), and given back after the
// passes. The result therefore depends on nothing the planes held before, and nothing outside the area changes
// but for the mirror (flag 0).
class BMFarbinterpolation14 : public BMFarbinterpolation {
public:
    BMFarbinterpolation14() = default;

    // Interpolates the region into R, G and B, with X and Y as scratch of the same size, and copies the mapping
    // into `mapping` when given. Returns 1; 0 (nothing written, the mapping still reported) when the area holds
    // less than the passes need (6 rows, 10 columns); 8 when a plane is missing, shared or of another size.
    virtual int Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B,
                            CI2Matrix* X, CI2Matrix* Y, CBereichsAbbildung* mapping);

    // ---- Pointer sets (each returns 1). One cell offset serves every plane of the output size.

    // Sets 1 and 4: the whole area.
    virtual int InitPointerBereich1();
    virtual int UpdatePointerUndWerteZeilenanfang1();
    int UpdatePointerBayerzelle1() noexcept { return NaechsteZelle(); }
    virtual int UpdatePointerZeilenende1();
    // Set 2 (the peak pass): the area inset by 2 on every side, its row end 4 pixels before the inset area's end.
    virtual int InitPointerBereich2();
    virtual int UpdatePointerUndWerteZeilenanfang2();
    int UpdatePointerBayerzelle2() noexcept { return NaechsteZelle(); }
    virtual int UpdatePointerZeilenende2();
    virtual int InitPointerBereich4();
    virtual int UpdatePointerUndWerteZeilenanfang4();
    int UpdatePointerBayerzelle4() noexcept { return NaechsteZelle(); }
    virtual int UpdatePointerZeilenende4();

    // ---- Cell steps of the current cell (TL red; each returns 1), the formulas of BMFarbinterpolation014

    //   pass 1: G, HP (R) and VP (B) at the greens := the measured values, not raised
    int BayermaskenFarbuebernahme1() noexcept {
        const ptrdiff_t S = rawColumns_, T = outColumns_;
        for (uint16_t* p : {Cell(green_), Cell(red_), Cell(blue_)}) {
            p[1] = rawZelle_[1];
            p[T] = rawZelle_[S];
        }
        return 1;
    }
    //   pass 1: HP and VP at BR (TL) := the row and column curvature estimates of the blue (red) site
    int GruenAufBlauInterpolation() noexcept { return Schaetzungen(outColumns_ + 1, rawColumns_ + 1); }
    int GruenAufRotInterpolation() noexcept { return Schaetzungen(0, 0); }
    //   pass 2, at TL and BR: Y := curvature of HP across the row, X := curvature of VP across the column
    int GruenKrmMinAufBayermaske() noexcept {
        const ptrdiff_t T = outColumns_;
        for (const ptrdiff_t k : {ptrdiff_t(0), T + 1}) {
            Cell(y_)[k] = dlx::curvature::Store(Kruemmung2_1d(Cell(red_) + k, 1, T));
            Cell(x_)[k] = dlx::curvature::Store(Kruemmung2_1d(Cell(blue_) + k, T, T));
        }
        return 1;
    }
    //   pass 3, at TL and BR: G := (X HP + Y VP) / (Y + X), or (HP + VP) / 2 when both are 0; clamped
    int EckenMittelungAufBayermaske() noexcept {
        const ptrdiff_t T = outColumns_;
        const int lo = std::clamp(MinGrauwert, 0, 65535), hi = std::clamp(MaxGrauwert, 0, 65535);
        for (const ptrdiff_t k : {ptrdiff_t(0), T + 1})
            Cell(green_)[k] = uint16_t(dlx::curvature::Clamp(
                dlx::curvature::EckenMittelung(Cell(y_)[k], Cell(x_)[k], Cell(red_)[k], Cell(blue_)[k]), lo, hi));
        return 1;
    }
    //   pass 5: R at TL, B at BR := the measured values; the colours from colour differences to green
    int BayermaskenFarbuebernahme4() noexcept {
        Cell(red_)[0] = rawZelle_[0];
        Cell(blue_)[outColumns_ + 1] = rawZelle_[rawColumns_ + 1];
        return 1;
    }
    int RotAufHellgruenInterpolation() noexcept { return Farbe(red_, 1, 1, 1, 1); }
    int RotAufDunkelgruenInterpolation() noexcept { return Farbe(red_, outColumns_, rawColumns_, outColumns_, rawColumns_); }
    int RotAufBlauInterpolation() noexcept { return Diagonalen(red_, outColumns_ + 1, rawColumns_ + 1); }
    int BlauAufHellgruenInterpolation() noexcept { return Farbe(blue_, 1, 1, outColumns_, rawColumns_); }
    int BlauAufDunkelgruenInterpolation() noexcept { return Farbe(blue_, outColumns_, rawColumns_, 1, 1); }
    int BlauAufRotInterpolation() noexcept { return Diagonalen(blue_, 0, 0); }

    // ---- Computing operations (CurvatureKernels.h)

    int KruemmungsInterpolation(const uint16_t* p, ptrdiff_t d) const noexcept {
        return dlx::curvature::KruemmungsInterpolation(p, d).value;
    }
    int FarbKorrelation3(const uint16_t* g, const uint16_t* r, ptrdiff_t dg, ptrdiff_t dr) const noexcept {
        return dlx::curvature::FarbKorrelation3(g, r, dg, dr, MaxGrauwert);
    }
    int Kruemmung1_1d(const uint16_t* p, ptrdiff_t d) const noexcept { return int(dlx::curvature::Kruemmung1(p, d)); }
    int Kruemmung2_1d(const uint16_t* p, ptrdiff_t d, ptrdiff_t e) const noexcept {
        return (Kruemmung1_1d(p - 1, d) + Kruemmung1_1d(p + 1, d) + Kruemmung1_1d(p - e, d) + Kruemmung1_1d(p + e, d)) /
               4;
    }
    // Peak correction of the green g[0] at the raw site r[0]. Returns 1.
    int PikKorrektur(const uint16_t* r, uint16_t* g) const noexcept {
        dlx::curvature::PikKorrektur(r, g, rawColumns_, outColumns_, PikSchwelle, std::clamp(MinGrauwert, 0, 65535),
                                     std::clamp(MaxGrauwert, 0, 65535));
        return 1;
    }

    int PikSchwelle = 2000;

private:
    int CheckPlanes() const noexcept;
    void LendRing(bool fill);
    // One pass: the set's pointer operations around the cell loop `cells`.
    template <class Init, class Start, class Cells, class End> void RunSet(Init&& init, Start&& start, Cells&& cells,
                                                                          End&& end) {
        init();
        while (rowPairsLeft_ > 0) {
            start();
            cells();
            end();
        }
    }
    uint16_t* Cell(CI2Matrix* plane) const noexcept { return plane->data + zelleOffset_; }
    // The cell step of every set, inline (the base's UpdatePointerBayerzelle is virtual).
    int NaechsteZelle() noexcept {
        rawZelle_ += 2;
        zelleOffset_ += 2;
        return 1;
    }
    int Schaetzungen(ptrdiff_t k, ptrdiff_t rk) noexcept {
        Cell(red_)[k] = dlx::curvature::Store(KruemmungsInterpolation(rawZelle_ + rk, 1));
        Cell(blue_)[k] = dlx::curvature::Store(KruemmungsInterpolation(rawZelle_ + rk, rawColumns_));
        return 1;
    }
    // plane at offset k := FarbKorrelation3 of the green site k (raw rk) along dg, dr
    int Farbe(CI2Matrix* plane, ptrdiff_t k, ptrdiff_t rk, ptrdiff_t dg, ptrdiff_t dr) noexcept {
        Cell(plane)[k] = uint16_t(FarbKorrelation3(Cell(green_) + k, rawZelle_ + rk, dg, dr));
        return 1;
    }
    int Diagonalen(CI2Matrix* plane, ptrdiff_t k, ptrdiff_t rk) noexcept {
        const ptrdiff_t S = rawColumns_, T = outColumns_;
        const uint16_t* g = Cell(green_) + k;
        Cell(plane)[k] = uint16_t((FarbKorrelation3(g, rawZelle_ + rk, T - 1, S - 1) +
                                   FarbKorrelation3(g, rawZelle_ + rk, T + 1, S + 1)) /
                                  2);
        return 1;
    }

    CI2Matrix* x_ = nullptr;
    CI2Matrix* y_ = nullptr;
    const uint16_t* rawZeilenende_ = nullptr;
    std::vector<uint16_t> ring_; // saved ring values, kept between calls
};
