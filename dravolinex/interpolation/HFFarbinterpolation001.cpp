/*
 * Walks the work area two raw rows at a time, each pair giving two output rows. The row methods
 * place the pointers, and RunCellRow moves them on cell by cell.
 */
#include "dravolinex/interpolation/HFFarbinterpolation001.h"

int HFFarbinterpolation001::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                        CI2Matrix* B) {
    region_ = region;
    raw_ = raw;
    outR_ = R;
    outG_ = G;
    outB_ = B;
    ParameterInitUndCheck();
    // Reset before InitPointerBereich, whose UpdateArbeitsbereich call reads passBorder_[pass_].
    pass_ = 0;
    if (!valid_)
        return 1;
    InitPointerBereich();
    // Checked again because shrinking by the pass border can clear valid_.
    if (!valid_)
        return 1;
    while (rowR_ < rawEndR_) {
        UpdatePointerUndWerteZeilenanfang();
        InterpolateCellRow();
        UpdatePointerZeilenende();
    }
    return 1;
}

void HFFarbinterpolation001::InterpolateCellRow() {
    RunCellRow(*this);
}

int HFFarbinterpolation001::InitPointerBereich() {
    UpdateArbeitsbereich();
    rowR_ = area_.fr;
    rawEndR_ = area_.fr + area_.n;
    rowY_ = area_.fy;
    return 1;
}

// Every cell loads its own window (UpdateWerteBayerzelle), so the row start only places the pointers.
int HFFarbinterpolation001::UpdatePointerUndWerteZeilenanfang() {
    cellC_ = area_.fc;
    rowEndC_ = area_.fc + area_.m;
    rawCell_ = raw_->data + rowR_ * w_ + cellC_;
    // An index rather than a pointer, as Put applies it to all three planes.
    outCell_ = rowY_ * oc_ + area_.fx;
    return 1;
}

int HFFarbinterpolation001::UpdatePointerZeilenende() {
    rowR_ += 2;
    rowY_ += 2;
    return 1;
}
