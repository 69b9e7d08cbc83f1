/*
 * Rebuilds pairs of bad neighbouring columns in place, row by row. For a pixel, direction runs
 * GruenRtgInterpolation and then GruenRtgGuete on three lines; RichtungsMittelung blends the
 * stored results into the green value and leaves the stride of the smoothest line in
 * colourStride_, along which FarbRtgInterpolation fills blue and red. The steps hand their results
 * on through members, so their order is fixed. Neighbour values come from the columns beside the
 * pair, so no row depends on another.
 */
#include "dravolinex/defects/RGBBlemishDSKorrektur000.h"

#include "dravolinex/foundation/Errors.h"

#include <algorithm>
#include <cmath>

int RGBBlemishDSKorrektur000::Korrektur(CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue, CBlemishPixel2* list) {
    if (!red || !green || !blue || !list || !red->data || !green->data || !blue->data || !red->sameSize(*green) ||
        !red->sameSize(*blue))
        throw dlx::kErrSizeMismatch;
    red_ = red;
    greenPlane_ = green;
    blue_ = blue;
    list_ = list;
    ParameterInitUndCheck();
    // Sets the green pointer that the repair writes through, so it has to run before the first
    // double column.
    InitPointer();
    for (int i = 0; i < count_; ++i)
        DoppelSpaltendefektKorrektur(i);
    return 1;
}

int RGBBlemishDSKorrektur000::ParameterInitUndCheck() {
    rows_ = red_->rows;
    columns_ = red_->columns;
    redPx_ = red_->data;
    bluePx_ = blue_->data;
    greenEnd_ = greenPlane_->data + ptrdiff_t(rows_) * columns_;
    borderRows_ = 9;
    borderColumns_ = 9;
    count_ = std::clamp(list_->AnzDoppelSpaltenDefekte, 0, list_->DoppelSpaltenDefektListe->count());
    doubleColumns_ = list_->DoppelSpaltenDefektListe;
    return 1;
}

int RGBBlemishDSKorrektur000::InitPointer() {
    green_ = greenPlane_->data;
    return 1;
}

int RGBBlemishDSKorrektur000::clampGreen(double v) const noexcept {
    const double lo = std::max(0, MinGrauwert), hi = std::min(65535, MaxGrauwert);
    v = std::trunc(v);
    // Written as a negation so that NaN ends up at lo too; v < lo would let it through to the
    // cast, which is undefined for NaN.
    if (!(v >= lo))
        v = lo;
    if (v > hi)
        v = hi;
    return static_cast<int>(v);
}

//   a b [p0 p1] y z along s:  A = 4b - (1 - f)(a + y),  B = 4y - (1 - f)(b + z),  k = 2f + 6
//   p0 = (k A + 4 B) / (k k - 16),  p1 = (4 A + k B) / (k k - 16)
int RGBBlemishDSKorrektur000::GruenRtgInterpolation(uint16_t* p, int s) {
    const ptrdiff_t S = s;
    const double a = p[-2 * S], b = p[-S], y = p[2 * S], z = p[3 * S];
    const double f = outerWeight_;
    // Solves k p0 - 4 p1 = A and k p1 - 4 p0 = B, which minimises the squared second differences
    // along the line plus f times the squared distance-two differences. With f = 0 and 10, 20, 50,
    // 60 around the pair, A = 20, B = 120, k = 6 and D = 20 give 30 and 40, so a straight ramp is
    // continued exactly.
    const double A = 4.0 * b - (1.0 - f) * (a + y), B = 4.0 * y - (1.0 - f) * (b + z);
    const double k = 2.0 * f + 6.0, D = k * k - 16.0;
    estimate0_ = (k * A + 4.0 * B) / D;
    estimate1_ = (4.0 * A + k * B) / D;
    return 1;
}

// Largest of the four second differences plus distance-two differences of a b E0 E1 y z.
int RGBBlemishDSKorrektur000::GruenRtgGuete(uint16_t* p, int s) {
    const ptrdiff_t S = s;
    const double a = p[-2 * S], b = p[-S], y = p[2 * S], z = p[3 * S];
    // Needs GruenRtgInterpolation to have run for the same p and s. On the ramp 10 to 60 the bends
    // are 0 and the distance-two differences 20, so q is 20.
    const double e0 = estimate0_, e1 = estimate1_;
    const double q = std::max({std::fabs(a + e0 - 2 * b) + std::fabs(a - e0), std::fabs(b + e1 - 2 * e0) + std::fabs(b - e1),
                               std::fabs(y + e0 - 2 * e1) + std::fabs(e0 - y), std::fabs(z + e1 - 2 * y) + std::fabs(e1 - z)});
    // The floor of 1 keeps the divisor in RichtungsMittelung at 3 or more.
    roughness_ = q < 1.0 ? 1.0 : q;
    return 1;
}

void RGBBlemishDSKorrektur000::SetDirection(int k, double estimate, double roughness) noexcept {
    if (k < 0 || k > 2)
        return;
    estimate_[k] = estimate;
    rough_[k] = roughness;
}

void RGBBlemishDSKorrektur000::direction(int k, uint16_t* p, int s, bool right) {
    GruenRtgInterpolation(p, s);
    GruenRtgGuete(p, s);
    SetDirection(k, right ? estimate1_ : estimate0_, roughness_);
}

int RGBBlemishDSKorrektur000::RichtungsMittelung() {
    // Leaving out a line's own roughness weights it by the inverse without a division. Roughness
    // 2, 4, 4 gives 16, 8, 8: the row counts half, each diagonal a quarter.
    const double wh = rough_[1] * rough_[2], wf = rough_[0] * rough_[2], wr = rough_[0] * rough_[1];
    const int C = columns_;
    colourStride_ = 1;
    // On a tie the row wins over the falling line, and the falling over the rising one.
    if (wf > wh)
        colourStride_ = C + 1;
    if (wr > std::max(wh, wf))
        colourStride_ = 1 - C;
    return clampGreen((wh * estimate_[0] + wf * estimate_[1] + wr * estimate_[2]) / (wh + wf + wr));
}

// x = (x[-m] + x[n]) / (g[-m] + g[n]) x g[0], zero greens counted as 1.
int RGBBlemishDSKorrektur000::FarbRtgInterpolation(uint16_t* g, uint16_t* x, int m, int n) {
    const int g0 = std::max<int>(g[-ptrdiff_t(m)], 1), g1 = std::max<int>(g[n], 1);
    // A ratio of sums: colours 30 and 50 over greens 60 and 100 give 0.5, and a green of 120
    // yields 60.
    return clampGreen(double(int(x[-ptrdiff_t(m)]) + int(x[n])) / double(g0 + g1) * double(g[0]));
}

int RGBBlemishDSKorrektur000::DoppelSpaltendefektKorrektur(int i) {
    const DoppelSpaltenDefekt& d = *(*doubleColumns_)[i];
    const long long c = (long long)d.col - columnOffset_;
    const long long first = (long long)d.firstRow - rowOffset_, last = (long long)d.lastRow - rowOffset_;
    if (c < borderColumns_ || c >= columns_ - 10 || last < borderRows_ || first >= rows_ - 10)
        return 0;
    // Rows are clipped, not refused: a defect over the full height is repaired from row 9 to rows_
    // - 10.
    const long long r0 = std::max<long long>(first, borderRows_), r1 = std::min<long long>(last, rows_ - 10);
    const int C = columns_;
    for (long long r = r0; r <= r1; ++r) {
        const ptrdiff_t o = ptrdiff_t(r) * C + ptrdiff_t(c);
        uint16_t* p = green_ + o;
        // Left pixel: each line starts at it.
        direction(0, p, 1, false);
        direction(1, p, C + 1, false);
        direction(2, p, 1 - C, false);
        // Green is stored before the colours because FarbRtgInterpolation scales by g[0].
        p[0] = uint16_t(RichtungsMittelung());
        int s = colourStride_;
        // 2 * s steps over the other bad column, so the neighbours lie in columns c - 1 and c + 2.
        bluePx_[o] = uint16_t(FarbRtgInterpolation(p, bluePx_ + o, s, 2 * s));
        redPx_[o] = uint16_t(FarbRtgInterpolation(p, redPx_ + o, s, 2 * s));
        // Right pixel: each line's second pixel.
        direction(0, p, 1, true);
        // Starting one row up, p - C + (C + 1) is p + 1; the rising line starts one row down for
        // the same reason.
        direction(1, p - C, C + 1, true);
        direction(2, p + C, 1 - C, true);
        p[1] = uint16_t(RichtungsMittelung());
        s = colourStride_;
        bluePx_[o + 1] = uint16_t(FarbRtgInterpolation(p + 1, bluePx_ + o + 1, 2 * s, s));
        redPx_[o + 1] = uint16_t(FarbRtgInterpolation(p + 1, redPx_ + o + 1, 2 * s, s));
    }
    return 1;
}

int RGBBlemishDSKorrektur000::SetParameter(int* ints, double*) {
    // ints needs two elements; null keeps the offsets, which persist across calls of Korrektur.
    if (ints) {
        rowOffset_ = ints[0];
        columnOffset_ = ints[1];
    }
    return 1;
}

int RGBBlemishDSKorrektur000::GetParameter(int* ints, double*) {
    if (ints) {
        ints[0] = rowOffset_;
        ints[1] = columnOffset_;
    }
    return 1;
}
