/*
 * Computes the raw and output work areas for a selectable even readout mode and mirrors the output
 * planes around the finished area. ParameterInitUndCheck takes the raw part from RawWorkArea, then
 * fits it to the output; the border methods work on the resulting fields, so they come after it.
 */
#include "dravolinex/interpolation/HFFarbinterpolationA000.h"

#include "dravolinex/interpolation/BorderMirror.h"
#include "dravolinex/interpolation/HighFrameWorkArea.h"

HFFarbinterpolationA000::HFFarbinterpolationA000(int mode) : mode_(mode) {}

bool HFFarbinterpolationA000::RawWorkArea() {
    // Cleared before any test, so a refused call cannot keep the area of an earlier one.
    valid_ = false;
    fr_ = fc_ = n_ = m_ = fy_ = fx_ = ny_ = nx_ = 0;
    if (!region_ || !dlx::Usable(raw_) || mode_ < 2 || mode_ % 2 != 0)
        return false;
    half_ = mode_ / 2;
    rawRowsTotal_ = raw_->rows;
    w_ = raw_->columns;
    hfgeom::WorkArea a;
    if (!hfgeom::RawWorkArea(*region_, rawRowsTotal_, w_, mode_, 2, a))
        return false;
    fr_ = a.fr;
    fc_ = a.fc;
    n_ = a.n;
    m_ = a.m;
    return true;
}

int HFFarbinterpolationA000::ParameterInitUndCheck() {
    const bool planes = dlx::Usable(outR_) && dlx::Usable(outG_) && dlx::Usable(outB_) && outG_->rows >= outR_->rows &&
                        outG_->columns >= outR_->columns && outB_->rows >= outR_->rows &&
                        outB_->columns >= outR_->columns; // all three are addressed with R's stride
    // RawWorkArea stands first so that it runs, and resets valid_, even when the planes do not
    // fit.
    if (!RawWorkArea() || !planes) {
        fr_ = fc_ = n_ = m_ = 0;
        return 1;
    }
    outRowsTotal_ = outR_->rows;
    oc_ = outR_->columns;
    hfgeom::WorkArea a{fr_, fc_, n_, m_};
    if (!hfgeom::NarrowOutput(*region_, half_, outRowsTotal_, oc_, a)) {
        fr_ = fc_ = n_ = m_ = 0;
        return 1;
    }
    // The raw size is read back together with the output fields, so both describe the same fitted
    // cells.
    n_ = a.n;
    m_ = a.m;
    fy_ = a.fy;
    fx_ = a.fx;
    ny_ = a.ny;
    nx_ = a.nx;
    valid_ = true;
    return 1;
}

int HFFarbinterpolationA000::UpdateArbeitsbereich() {
    const int b = pass_ >= 0 && pass_ < 4 ? passBorder_[pass_] : 0;
    ++pass_;
    fr_ += b;
    fc_ += b;
    // Both sides lose b: with b = 2, 20 rows from row 4 become 16 rows from row 6.
    n_ -= 2LL * b;
    m_ -= 2LL * b;
    fy_ += b;
    fx_ += b;
    ny_ -= 2LL * b;
    nx_ -= 2LL * b;
    if (n_ < 2 || m_ < 2 || ny_ < 2 || nx_ < 2)
        valid_ = false;
    return 1;
}

int HFFarbinterpolationA000::RandSpiegelung(int top, int left, int bottom, int right) {
    fy_ += top;
    fx_ += left;
    // Widened before adding, so the sum of two large widths cannot overflow int.
    ny_ -= (long long)top + bottom;
    nx_ -= (long long)left + right;
    RandSpiegelung(outR_);
    RandSpiegelung(outG_);
    RandSpiegelung(outB_);
    return 1;
}

// Coordinates are tested against the int range before the narrowing casts.
int HFFarbinterpolationA000::RandSpiegelung(CI2Matrix* plane) {
    // The mirror itself refuses an empty area or one outside the plane.
    if (ny_ >= 1 && nx_ >= 1 && fy_ >= 0 && fx_ >= 0 && fy_ + ny_ - 1 <= 0x7fffffff && fx_ + nx_ - 1 <= 0x7fffffff)
        dlx::MirrorAroundValidArea(plane, int(fy_), int(fy_ + ny_ - 1), int(fx_), int(fx_ + nx_ - 1));
    return 1;
}

int HFFarbinterpolationA000::GetMaxRand() {
    return 8;
}
