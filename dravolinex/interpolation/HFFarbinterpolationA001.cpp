/*
 * Drives the per-cell steps over the work area, one pair of raw rows after another. Interpolate
 * stores the matrices, sets up geometry and start positions, then alternates row start, cell loop
 * and row end.
 */
#include "dravolinex/interpolation/HFFarbinterpolationA001.h"

HFFarbinterpolationA001::HFFarbinterpolationA001(int mode) : HFFarbinterpolationA000(mode) {}

int HFFarbinterpolationA001::ParameterInitUndCheck() {
    HFFarbinterpolationA000::ParameterInitUndCheck();
    // Mode 12 gives (6 & ~1) + 1 = 7, mode 10 gives (5 & ~1) + 1 = 5.
    s_ = SecondColumn(mode_);
    rowStep_ = w_;
    rowStepS_ = w_ + s_;
    return 1;
}

int HFFarbinterpolationA001::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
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
    InitPointerBereich();
    // The border shrink in InitPointerBereich may have left no whole cell.
    if (!valid_)
        return 1;
    while (rowR_ < rawEndR_) {
        UpdatePointerUndWerteZeilenanfang();
        InterpolateCellRow();
        UpdatePointerZeilenende();
    }
    return 1;
}

void HFFarbinterpolationA001::InterpolateCellRow() {
    RunCellRow(*this);
}

int HFFarbinterpolationA001::InitPointerBereich() {
    UpdateArbeitsbereich();
    rowR_ = fr_;
    rawEndR_ = fr_ + n_;
    rowY_ = fy_;
    return 1;
}

int HFFarbinterpolationA001::UpdatePointerUndWerteZeilenanfang() {
    // Coordinates are kept beside the flat positions because the edge test and Fold need them.
    cellR_ = rowR_;
    cellC_ = fc_;
    rowEndC_ = fc_ + m_;
    cellY_ = rowY_;
    cellX_ = fx_;
    rawCell_ = raw_->data + cellR_ * w_ + cellC_;
    outCell_ = cellY_ * oc_ + cellX_;
    return 1;
}

int HFFarbinterpolationA001::UpdatePointerZeilenende() {
    rowR_ += 2;
    rowY_ += 2;
    return 1;
}
