/*
 * Works out which raw cells of a region can be interpolated for the narrow mode-12 layout and
 * where they land in the output, and later fills the output border. ParameterInitUndCheck has to
 * run first, since the shrinking and mirroring methods adjust the area_ it leaves behind.
 */
#include "dravolinex/interpolation/HFFarbinterpolation000.h"

#include "dravolinex/interpolation/BorderMirror.h"

bool HFFarbinterpolation000::PlanesFit() const {
    return dlx::Usable(outR_) && dlx::Usable(outG_) && dlx::Usable(outB_) && outG_->rows >= outR_->rows &&
           outG_->columns >= outR_->columns && outB_->rows >= outR_->rows && outB_->columns >= outR_->columns;
}

bool HFFarbinterpolation000::RawWorkArea() {
    Refuse();
    if (!region_ || !dlx::Usable(raw_))
        return false;
    rawRowsTotal_ = raw_->rows;
    w_ = raw_->columns;
    // The first column at least 3: the first cell's window reaches three columns to its left.
    return hfgeom::RawWorkArea(*region_, rawRowsTotal_, w_, kMode, 3, area_);
}

int HFFarbinterpolation000::ParameterInitUndCheck() {
    if (!PlanesFit() || !RawWorkArea()) {
        // PlanesFit can fail before RawWorkArea has run, so this call is what clears the area of
        // an earlier region.
        Refuse();
        return 1;
    }
    outRowsTotal_ = outR_->rows;
    oc_ = outR_->columns;
    if (!hfgeom::NarrowOutput(*region_, kMode / 2, outRowsTotal_, oc_, area_)) {
        Refuse();
        return 1;
    }
    valid_ = true;
    return 1;
}

int HFFarbinterpolation000::UpdateArbeitsbereich() {
    // Passes beyond the fourth use a border of 0.
    const int b = pass_ >= 0 && pass_ < 4 ? passBorder_[pass_] : 0;
    ++pass_;
    area_.fr += b;
    area_.fc += b;
    area_.n -= 2LL * b;
    area_.m -= 2LL * b;
    area_.fy += b;
    area_.fx += b;
    area_.ny -= 2LL * b;
    area_.nx -= 2LL * b;
    // A cell needs two rows and two columns. Only valid_ is cleared here; area_ keeps its shrunken
    // values.
    if (area_.n < 2 || area_.m < 2 || area_.ny < 2 || area_.nx < 2)
        valid_ = false;
    return 1;
}

int HFFarbinterpolation000::RandSpiegelung(int top, int left, int bottom, int right) {
    area_.fy += top;
    area_.fx += left;
    area_.ny -= (long long)top + bottom;
    area_.nx -= (long long)left + right;
    RandSpiegelung(outR_);
    RandSpiegelung(outG_);
    RandSpiegelung(outB_);
    return 1;
}

// The last row and column are passed inclusively: fy = 8 with ny = 464 gives rows 8 to 471.
int HFFarbinterpolation000::RandSpiegelung(CI2Matrix* plane) {
    const hfgeom::WorkArea& a = area_;
    // The mirror itself refuses an empty area or one outside the plane.
    if (a.ny >= 1 && a.nx >= 1 && a.fy >= 0 && a.fx >= 0 && a.fy + a.ny - 1 <= 0x7fffffff &&
        a.fx + a.nx - 1 <= 0x7fffffff)
        dlx::MirrorAroundValidArea(plane, int(a.fy), int(a.fy + a.ny - 1), int(a.fx), int(a.fx + a.nx - 1));
    return 1;
}

int HFFarbinterpolation000::GetMaxRand() {
    return 8;
}
