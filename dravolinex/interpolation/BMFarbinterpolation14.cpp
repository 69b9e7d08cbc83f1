/*
 * Demosaics one region in five passes over 2 x 2 cells, each run by RunSet with its own set of
 * pointer operations. R and B first carry the row and column green estimates, X and Y their
 * curvatures, and G is blended from these four. R and B receive their own colours only in the last
 * pass, so the passes cannot change places. Interpolate checks the planes, lends the ring around
 * the area, runs the passes and gives the ring back before mirroring.
 */
#include "dravolinex/interpolation/BMFarbinterpolation14.h"

#include "dravolinex/foundation/Errors.h"

int BMFarbinterpolation14::CheckPlanes() const noexcept {
    const CI2Matrix* p[6] = {raw_, red_, green_, blue_, x_, y_};
    for (const CI2Matrix* q : p)
        if (!q || !q->data || q->rows <= 0 || q->columns <= 0)
            return dlx::kErrSizeMismatch;
    // Starts at 2 because red is the reference size and the raw frame may have a size of its own.
    for (int i = 2; i < 6; ++i)
        if (!p[i]->sameSize(*red_))
            return dlx::kErrSizeMismatch;
    // Each plane needs its own buffer: raw is still read in the last pass, while the other five
    // hold different intermediate values at the same positions.
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j)
            if (p[i]->data == p[j]->data)
                return dlx::kErrSizeMismatch;
    return 0;
}

// The ring of two pixels around the target area in R, G and B: saved and set to the raw values (fill), or given
// back. The margins keep it inside the raw frame and the planes.
void BMFarbinterpolation14::LendRing(bool fill) {
    const int y0 = ziel_.row - 2, x0 = ziel_.column - 2, h = bereich_.rows + 4, w = bereich_.columns + 4;
    const int ry0 = bereich_.firstRow - 2, rx0 = bereich_.firstColumn - 2;
    CI2Matrix* planes[3] = {red_, green_, blue_};
    size_t k = 0;
    for (int y = 0; y < h; ++y) {
        const bool edgeRow = y < 2 || y >= h - 2;
        // Edge rows visit every x; the other rows visit only 0, 1, w - 2 and w - 1. With w = 14
        // that is 0, 1, 12, 13.
        for (int x = 0; x < w; x = (edgeRow || x >= w - 2 || x < 1) ? x + 1 : w - 2) {
            const uint16_t rawValue = raw_->data[ptrdiff_t(ry0 + y) * rawColumns_ + rx0 + x];
            for (CI2Matrix* p : planes) {
                uint16_t& v = p->data[ptrdiff_t(y0 + y) * outColumns_ + x0 + x];
                if (fill) {
                    // Saving and restoring walk positions and planes in the same order, so k finds
                    // the value of the same pixel both times.
                    ring_[k] = v;
                    v = rawValue;
                } else {
                    v = ring_[k];
                }
                ++k;
            }
        }
    }
}

int BMFarbinterpolation14::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                       CI2Matrix* B, CI2Matrix* X, CI2Matrix* Y, CBereichsAbbildung* mapping) {
    region_ = region;
    raw_ = raw;
    red_ = R;
    green_ = G;
    blue_ = B;
    x_ = X;
    y_ = Y;
    if (!region || CheckPlanes() != 0)
        return dlx::kErrSizeMismatch;
    ParameterInitUndCheck(2, 2, 2, 2);
    PikSchwelle = 2000;
    if (mapping)
        *mapping = abbildung_;
    // At 6 rows and 10 columns the peak pass, the most tightly inset one, still has exactly one
    // row pair with one cell.
    if (bereich_.rows < 6 || bereich_.columns < 10)
        return 0;
    // Three planes, four full rows of columns + 4 and four pixels in each area row. For 6 x 10
    // this is 3 * (56 + 24) = 240, matching the walk in LendRing.
    const size_t ringValues = size_t(3) * size_t(2 * (bereich_.columns + 4) * 2 + 2 * bereich_.rows * 2);
    if (ring_.size() != ringValues)
        ring_.assign(ringValues, 0);
    LendRing(true);

    RunSet([this] { InitPointerBereich1(); }, [this] { UpdatePointerUndWerteZeilenanfang1(); },
           [this] {
               while (rawZelle_ < rawZeilenende_) {
                   BayermaskenFarbuebernahme1();
                   GruenAufBlauInterpolation();
                   GruenAufRotInterpolation();
                   UpdatePointerBayerzelle1();
               }
           },
           [this] { UpdatePointerZeilenende1(); });
    // Runs apart from the first pass because the curvature at a site reads estimates of
    // neighbouring cells, including ones to the right and below.
    RunSet([this] { InitPointerBereich1(); }, [this] { UpdatePointerUndWerteZeilenanfang1(); },
           [this] {
               while (rawZelle_ < rawZeilenende_) {
                   GruenKrmMinAufBayermaske();
                   UpdatePointerBayerzelle1();
               }
           },
           [this] { UpdatePointerZeilenende1(); });
    // Each estimate is weighted by the other one's curvature, so the smoother direction counts
    // more. With HP 100, VP 200, Y 30 and X 10, G is (10 * 100 + 30 * 200) / 40 = 175.
    RunSet([this] { InitPointerBereich1(); }, [this] { UpdatePointerUndWerteZeilenanfang1(); },
           [this] {
               while (rawZelle_ < rawZeilenende_) {
                   EckenMittelungAufBayermaske();
                   UpdatePointerBayerzelle1();
               }
           },
           [this] { UpdatePointerZeilenende1(); });
    // The peak pass corrects in place: a cell reads the corrections of the cells before it.
    RunSet([this] { InitPointerBereich2(); }, [this] { UpdatePointerUndWerteZeilenanfang2(); },
           [this] {
               const ptrdiff_t S = rawColumns_, T = outColumns_;
               while (rawZelle_ < rawZeilenende_) {
                   PikKorrektur(rawZelle_, Cell(green_));
                   PikKorrektur(rawZelle_ + S + 1, Cell(green_) + T + 1);
                   UpdatePointerBayerzelle2();
               }
           },
           [this] { UpdatePointerZeilenende2(); });
    // The ring's G supplies the outer neighbours of the colour differences.
    RunSet([this] { InitPointerBereich4(); }, [this] { UpdatePointerUndWerteZeilenanfang4(); },
           [this] {
               while (rawZelle_ < rawZeilenende_) {
                   // Overwrites the estimates in R and B, which are no longer needed. The six
                   // colour steps read only G and raw, so none depends on another's result.
                   BayermaskenFarbuebernahme4();
                   RotAufHellgruenInterpolation();
                   RotAufDunkelgruenInterpolation();
                   RotAufBlauInterpolation();
                   BlauAufHellgruenInterpolation();
                   BlauAufDunkelgruenInterpolation();
                   BlauAufRotInterpolation();
                   UpdatePointerBayerzelle4();
               }
           },
           [this] { UpdatePointerZeilenende4(); });
    // Must come before the mirroring, or the saved ring would overwrite the mirrored border.
    LendRing(false);
    if (!region->flag)
        RandSpiegelung(1, 1, 1, 1);
    return 1;
}

// ---- Pointer sets

int BMFarbinterpolation14::InitPointerBereich1() {
    return InitPointerBereich();
}

int BMFarbinterpolation14::UpdatePointerUndWerteZeilenanfang1() {
    UpdatePointerUndWerteZeilenanfang();
    rawZeilenende_ = rawZeile_ + bereich_.columns;
    return 1;
}

int BMFarbinterpolation14::UpdatePointerZeilenende1() {
    return UpdatePointerZeilenende();
}

int BMFarbinterpolation14::InitPointerBereich2() {
    // With no row pairs left over, the row loop in RunSet does not run and the pointers are not
    // used.
    rowPairsLeft_ = bereich_.rows > 4 && bereich_.columns > 4 ? (bereich_.rows - 4) / 2 : 0;
    if (rowPairsLeft_ == 0)
        return 1;
    // Raw and output start move by the same two rows and columns, which keeps the first pixel on a
    // red site.
    rawZeile_ = raw_->data + ptrdiff_t(bereich_.firstRow + 2) * rawColumns_ + bereich_.firstColumn + 2;
    zeileOffset_ = ptrdiff_t(ziel_.row + 2) * outColumns_ + ziel_.column + 2;
    return 1;
}

int BMFarbinterpolation14::UpdatePointerUndWerteZeilenanfang2() {
    UpdatePointerUndWerteZeilenanfang();
    // For 20 columns the inset row is 16 wide and ends at 12, so 6 of its 8 cells are visited.
    rawZeilenende_ = rawZeile_ + (bereich_.columns - 4) - 4;
    return 1;
}

int BMFarbinterpolation14::UpdatePointerZeilenende2() {
    return UpdatePointerZeilenende();
}

int BMFarbinterpolation14::InitPointerBereich4() {
    return InitPointerBereich();
}

int BMFarbinterpolation14::UpdatePointerUndWerteZeilenanfang4() {
    return UpdatePointerUndWerteZeilenanfang1();
}

int BMFarbinterpolation14::UpdatePointerZeilenende4() {
    return UpdatePointerZeilenende();
}
