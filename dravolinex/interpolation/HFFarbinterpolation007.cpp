/*
 * Builds the doubled output geometry on the raw work area of the base class and hands both to
 * passesOf_, which computes the pixels.
 */
#include "dravolinex/interpolation/HFFarbinterpolation007.h"

int HFFarbinterpolation007::GetMaxRand() {
    return 10;
}

int HFFarbinterpolation007::ParameterInitUndCheck() {
    if (!PlanesFit() || !RawWorkArea()) {
        Refuse();
        return 1;
    }
    outRowsTotal_ = outR_->rows;
    oc_ = outR_->columns;
    constexpr long long Q = kMode / 4;
    hfgeom::WorkArea& a = area_;
    const long long fy = 2 * (a.fr - region_->firstRow), fx = (a.fc - region_->firstColumn) / Q;
    long long ny = 2 * a.n, nx = a.m / Q;
    // The cut is rounded up to whole steps: 5 rows too many remove (5 + 3) / 4 * 4 = 8.
    if (fy + ny > outRowsTotal_)
        ny -= ((fy + ny - outRowsTotal_) + 3) / 4 * 4;
    if (fx + nx > oc_)
        nx -= ((fx + nx - oc_) + 1) / 2 * 2;
    if (ny < 4 || nx < 2) {
        Refuse();
        return 1;
    }
    // The raw size follows the clamped output: ny = 8 and nx = 6 leave 4 raw rows and 18 raw
    // columns.
    a.n = ny / 2;
    a.m = Q * nx;
    a.fy = fy;
    a.fx = fx;
    a.ny = ny;
    a.nx = nx;
    valid_ = true;
    return 1;
}

int HFFarbinterpolation007::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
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
    // Copied on every call, so changed limits take effect.
    passesOf_.MinGrauwert = MinGrauwert;
    passesOf_.MaxGrauwert = MaxGrauwert;
    passesOf_.InterpolateOver(area_, outRowsTotal_, oc_, raw, R, G, B);
    return 1;
}
