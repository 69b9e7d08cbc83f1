/*
 * Turns a raw mosaic region into R, G and B planes with doubled rows and four output columns per
 * group of mode_ raw columns. Interpolate stores the planes, has ParameterInitUndCheck clip the
 * work area and fill two offset tables, then runs the passes in a fixed order: green first,
 * because red and blue are built from it, and the in-between rows last, because they average rows
 * already filled. The per-cell steps share one current cell, set by StartRow and moved by
 * NextCell.
 */
#include "dravolinex/interpolation/HFFarbinterpolationD001.h"

HFFarbinterpolationD001::HFFarbinterpolationD001(int mode) : HFFarbinterpolationA000(mode) {}

int HFFarbinterpolationD001::GetMaxRand() {
    return 6;
}

// Whatever is clipped from the output is also taken off n_ and m_, so both sides keep describing
// the same cells. The result is 1 on refusal too; valid_ tells the difference.
int HFFarbinterpolationD001::ParameterInitUndCheck() {
    // R and B are addressed with G's stride.
    const bool planes = dlx::Usable(outR_) && dlx::Usable(outG_) && dlx::Usable(outB_) && outR_->rows >= outG_->rows &&
                        outR_->columns >= outG_->columns && outB_->rows >= outG_->rows &&
                        outB_->columns >= outG_->columns;
    if (!RawWorkArea() || !planes || mode_ < 4) {
        valid_ = false;
        fr_ = fc_ = n_ = m_ = 0;
        return 1;
    }
    outRowsTotal_ = outG_->rows;
    oc_ = outG_->columns;
    // With mode_ 10, a work area 20 raw columns into the region starts at output column 8.
    const long long fy = 2 * (fr_ - region_->firstRow), fx = 4 * (fc_ - region_->firstColumn) / mode_;
    long long ny = 2 * n_, nx = 4 * m_ / mode_;
    // Cut by whole bands of 4 output rows: 20 rows into 18 are 2 too many, rounded up to 4, so 16
    // remain.
    if (fy + ny > outRowsTotal_)
        ny -= ((fy + ny - outRowsTotal_) + 3) / 4 * 4;
    // Cut by half cells: 20 columns into 18 leave 18, and m_ becomes 45 for mode_ 10. The last
    // cell then sticks out and Put drops its outer columns.
    if (fx + nx > oc_)
        nx -= ((fx + nx - oc_) + 1) / 2 * 2;
    if (ny < 4 || nx < 2) {
        valid_ = false;
        fr_ = fc_ = n_ = m_ = 0;
        return 1;
    }
    n_ = ny / 2;
    m_ = nx * mode_ / 4;
    fy_ = fy;
    fx_ = fx;
    ny_ = ny;
    nx_ = nx;

    const int H = mode_ / 2;
    // Odd for every H, so columns 0 and a_ differ in colour: H = 5 gives 3, H = 2 gives 1.
    a_ = ((H / 2) & ~1) + 1;
    const bool odd = H % 2 == 1;
    rawPos_[kRed1] = {0, 0};
    rawPos_[kGreenR1] = {0, a_};
    rawPos_[kGreenB1] = {1, 0};
    rawPos_[kBlue1] = {1, a_};
    // For mode_ 10 the second half samples columns 5 and 8. Red keeps to even offsets, so it takes
    // 8 and output column 3, and green takes 5 and output column 2.
    rawPos_[kRed2] = {0, odd ? H + a_ : H};
    rawPos_[kGreenR2] = {0, odd ? H : H + a_};
    rawPos_[kGreenB2] = {1, odd ? H + a_ : H};
    rawPos_[kBlue2] = {1, odd ? H : H + a_};
    outPos_[kRed1] = {0, 0};
    outPos_[kGreenR1] = {0, 1};
    outPos_[kGreenB1] = {2, 0};
    outPos_[kBlue1] = {2, 1};
    outPos_[kRed2] = {0, odd ? 3 : 2};
    outPos_[kGreenR2] = {0, odd ? 2 : 3};
    outPos_[kGreenB2] = {2, odd ? 3 : 2};
    outPos_[kBlue2] = {2, odd ? 2 : 3};
    valid_ = true;
    return 1;
}

// Needs rowR_ and rowY_ set. Edge cells are read through the indices, inner cells through rawCell_
// and outCell_, so both must name the same cell.
void HFFarbinterpolationD001::StartRow() {
    cellR_ = rowR_;
    cellC_ = fc_;
    cellY_ = rowY_;
    cellX_ = fx_;
    rawCell_ = raw_->data + cellR_ * w_ + cellC_;
    outCell_ = cellY_ * oc_ + cellX_;
}

// RunGreenRow calls the green rule of the static type passed here, so a subclass with its own rule
// must override this too.
void HFFarbinterpolationD001::InterpolateGreenRow() {
    RunGreenRow(*this);
}

int HFFarbinterpolationD001::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                         CI2Matrix* B) {
    region_ = region;
    raw_ = raw;
    outR_ = R;
    outG_ = G;
    outB_ = B;
    ParameterInitUndCheck();
    pass_ = 0;
    if (!valid_)
        return 1;
    UpdateArbeitsbereich();
    for (rowR_ = fr_, rowY_ = fy_; rowR_ < fr_ + n_; rowR_ += 2, rowY_ += 4) {
        StartRow();
        rowEndC_ = fc_ + m_;
        InterpolateGreenRow();
    }
    // Passes 2 and 3 over every band but the last: they read the next band's measured rows.
    for (int pass = 2; pass <= 3; ++pass) {
        UpdateArbeitsbereich();
        for (rowR_ = fr_, rowY_ = fy_; rowR_ < fr_ + n_ - 2; rowR_ += 2, rowY_ += 4) {
            StartRow();
            rowEndC_ = fc_ + m_ - 2;
            for (; cellC_ < rowEndC_; NextCell()) {
                UpdateEdge();
                if (pass == 2) {
                    RotAufGruenInterpolation();
                    BlauAufGruenInterpolation();
                } else {
                    RotAufBlauInterpolation();
                    BlauAufRotInterpolation();
                }
            }
        }
    }
    UpdateArbeitsbereich();
    for (midY_ = fy_ + 1; midY_ < fy_ + ny_; midY_ += 2)
        GruenMittenInterpolation();
    return 1;
}

// The neighbours are adjacent raw columns, including ones that are not sampled for output.
void HFFarbinterpolationD001::ByRawColumn(CI2Matrix* dst, Pos p) {
    const Offset q = rawPos_[p], o = outPos_[p];
    Put(dst, o.dr, o.dc, Clamp(int32_t((Raw(q.dr, q.dc - 1) + Raw(q.dr, q.dc + 1)) / 2)));
}

void HFFarbinterpolationD001::ByRawRow(CI2Matrix* dst, Pos p) {
    const Offset q = rawPos_[p], o = outPos_[p];
    // One raw row equals two output rows, hence raw +-1 beside green +-2.
    const int32_t d =
        int32_t(Raw(q.dr - 1, q.dc) + Raw(q.dr + 1, q.dc)) - Out(outG_, o.dr - 2, o.dc) - Out(outG_, o.dr + 2, o.dc);
    // The shift rounds down: d = -35 gives -18, so green 130 becomes 112. Clamp must come before
    // Put narrows to 16 bits, or a negative value would wrap.
    Put(dst, o.dr, o.dc, Clamp(Out(outG_, o.dr, o.dc) + (d >> 1)));
}

void HFFarbinterpolationD001::ByColourDifference(CI2Matrix* dst, Pos p, const CI2Matrix* above) {
    const Offset o = outPos_[p];
    const int32_t d = Out(above, o.dr - 2, o.dc) + Out(above, o.dr + 2, o.dc) - Out(outG_, o.dr - 2, o.dc) -
                      Out(outG_, o.dr + 2, o.dc);
    Put(dst, o.dr, o.dc, Clamp(Out(outG_, o.dr, o.dc) + (d >> 1)));
}

int HFFarbinterpolationD001::RotAufGruenInterpolation() {
    for (Pos p : {kRed1, kRed2})
        Put(outR_, outPos_[p].dr, outPos_[p].dc, Raw(rawPos_[p].dr, rawPos_[p].dc));
    ByRawColumn(outR_, kGreenR1);
    ByRawColumn(outR_, kGreenR2);
    ByRawRow(outR_, kGreenB1);
    ByRawRow(outR_, kGreenB2);
    return 1;
}

int HFFarbinterpolationD001::BlauAufGruenInterpolation() {
    for (Pos p : {kBlue1, kBlue2})
        Put(outB_, outPos_[p].dr, outPos_[p].dc, Raw(rawPos_[p].dr, rawPos_[p].dc));
    ByRawColumn(outB_, kGreenB1);
    ByRawColumn(outB_, kGreenB2);
    ByRawRow(outB_, kGreenR1);
    ByRawRow(outB_, kGreenR2);
    return 1;
}

// Blue sites lie in output row 2 and read red at the greens of rows 0 and 4. Row 4 belongs to the
// next band, so this cannot join the pass 2 loop.
int HFFarbinterpolationD001::RotAufBlauInterpolation() {
    ByColourDifference(outR_, kBlue1, outR_);
    ByColourDifference(outR_, kBlue2, outR_);
    return 1;
}

int HFFarbinterpolationD001::BlauAufRotInterpolation() {
    ByColourDifference(outB_, kRed1, outB_);
    ByColourDifference(outB_, kRed2, outB_);
    return 1;
}

// out(yo, x) = (out(yo - 1, x) + out(yo + 1, x)) / 2; a row below the matrix is taken as the row above.
void HFFarbinterpolationD001::MiddleRow(CI2Matrix* plane) {
    const long long below = midY_ + 1 < outRowsTotal_ ? midY_ + 1 : Fold(midY_ + 1, outRowsTotal_);
    uint16_t* __restrict dst = plane->data + midY_ * oc_ + fx_;
    const uint16_t* up = plane->data + (midY_ - 1) * oc_ + fx_;
    const uint16_t* dn = plane->data + below * oc_ + fx_;
    // A mean stays between its two inputs, so no Clamp is needed.
    for (long long i = 0; i < nx_; ++i)
        dst[i] = uint16_t((uint32_t(up[i]) + dn[i]) / 2);
}

int HFFarbinterpolationD001::GruenMittenInterpolation() {
    MiddleRow(outG_);
    MiddleRow(outB_);
    MiddleRow(outR_);
    return 0;
}

int HFFarbinterpolationD001::GrauMittenInterpolation() {
    MiddleRow(outG_);
    return 0;
}
