#include "dravolinex/interpolation/HFFarbinterpolationA000.h"

#include "dravolinex/interpolation/BorderMirror.h"

namespace {

long long Even(long long v) {
    return v - v % 2;
}

bool Usable(const CI2Matrix* m) {
    return m && m->data && m->rows > 0 && m->columns > 0;
}

} // namespace

HFFarbinterpolationA000::HFFarbinterpolationA000(int mode) : mode_(mode) {}

bool HFFarbinterpolationA000::RawWorkArea() {
    valid_ = false;
    fr_ = fc_ = n_ = m_ = fy_ = fx_ = ny_ = nx_ = 0;
    if (!region_ || !Usable(raw_) || mode_ < 2 || mode_ % 2 != 0)
        return false;
    const long long M = mode_;
    half_ = mode_ / 2;
    rawRowsTotal_ = raw_->rows;
    w_ = raw_->columns;

    const long long r0 = region_->firstRow, c0 = region_->firstColumn;
    const long long r1 = region_->lastRow, c1 = region_->lastColumn;
    const int phase = region_->phase & 3;
    long long fr = Even(r0) + ((phase >> 1) & 1);
    long long fc = Even(c0) + (phase & 1);
    if (fc < c0)
        fc += 2;
    if (fr < r0)
        fr += 2;
    if (fr <= 1)
        fr += ((1 - fr) / 2 + 1) * 2;
    if (fc <= 1)
        fc += ((1 - fc) / M + 1) * M;
    long long n = Even(r1 - r0 + 1);
    const long long width = c1 - c0 + 1;
    long long m = width - width % M;
    if (fr + n > rawRowsTotal_ - 2)
        n -= ((fr + n - (rawRowsTotal_ - 2)) + 1) / 2 * 2;
    if (fc + m >= w_)
        m -= ((fc + m - w_ + 1) + M - 1) / M * M;
    if (n < 2 || m < M)
        return false;
    fr_ = fr;
    fc_ = fc;
    n_ = n;
    m_ = m;
    return true;
}

int HFFarbinterpolationA000::ParameterInitUndCheck() {
    const bool planes = Usable(outR_) && Usable(outG_) && Usable(outB_) && outG_->rows >= outR_->rows &&
                        outG_->columns >= outR_->columns && outB_->rows >= outR_->rows &&
                        outB_->columns >= outR_->columns; // all three are addressed with R's stride
    if (!RawWorkArea() || !planes) {
        fr_ = fc_ = n_ = m_ = 0;
        return 1;
    }
    outRowsTotal_ = outR_->rows;
    oc_ = outR_->columns;
    const long long fy = fr_ - region_->firstRow, fx = (fc_ - region_->firstColumn) / half_;
    long long ny = n_, nx = m_ / half_;
    if (fy + ny > outRowsTotal_)
        ny -= ((fy + ny - outRowsTotal_) + 1) / 2 * 2;
    if (fx + nx > oc_)
        nx -= ((fx + nx - oc_) + 1) / 2 * 2;
    if (ny < 2 || nx < 2) {
        fr_ = fc_ = n_ = m_ = 0;
        return 1;
    }
    n_ = ny;
    m_ = half_ * nx;
    fy_ = fy;
    fx_ = fx;
    ny_ = ny;
    nx_ = nx;
    valid_ = true;
    return 1;
}

int HFFarbinterpolationA000::UpdateArbeitsbereich() {
    const int b = pass_ >= 0 && pass_ < 4 ? passBorder_[pass_] : 0;
    ++pass_;
    fr_ += b;
    fc_ += b;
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
    ny_ -= (long long)top + bottom;
    nx_ -= (long long)left + right;
    RandSpiegelung(outR_);
    RandSpiegelung(outG_);
    RandSpiegelung(outB_);
    return 1;
}

int HFFarbinterpolationA000::RandSpiegelung(CI2Matrix* plane) {
    // The mirror itself refuses an empty area or one outside the plane.
    if (ny_ >= 1 && nx_ >= 1 && fy_ >= 0 && fx_ >= 0 && fy_ + ny_ - 1 <= 0x7fffffff && fx_ + nx_ - 1 <= 0x7fffffff)
        dlx::MirrorAroundValidArea(plane, int(fy_), int(fy_ + ny_ - 1), int(fx_), int(fx_ + nx_ - 1));
    return 1;
}

int HFFarbinterpolationA000::GetMaxRand() {
    return 8;
}
