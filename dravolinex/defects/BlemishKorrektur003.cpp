#include "dravolinex/defects/BlemishKorrektur003.h"

#include "dravolinex/defects/DefectCorrectionKernels.h"
#include "dravolinex/foundation/SafeMath.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

using namespace dlx::defects;
using kern::limitPixel;
using kern::mean2;

namespace {
constexpr double kNoEstimate = std::numeric_limits<double>::infinity();
} // namespace

bool BlemishKorrektur003::locate(const uint16_t* p, long long& r, long long& c) const noexcept {
    if (!pixels_ || !p)
        return false;
    if (p == cursor_) {
        r = cursorRow_;
        c = cursorColumn_;
        return true;
    }
    // std::less orders any two pointers, also one from another buffer.
    if (std::less<const uint16_t*>()(p, pixels_) || !std::less<const uint16_t*>()(p, end_))
        return false;
    const long long idx = p - pixels_;
    r = idx / columns_;
    c = idx - r * columns_;
    return true;
}

// Along the line p[-3s] .. p[3s] (odd distances the other colour B, even distances p's colour A):
//   cdL = A(-2) - floor((B(-3) + B(-1)) / 2), cdR = A(2) - floor((B(1) + B(3)) / 2)
//   gL = |B(-1) - floor((B(-3) + B(1)) / 2)|, gR = |B(1) - floor((B(-1) + B(3)) / 2)|   (curvature of B)
//   e = (cdL gR + cdR gL) / (gL + gR) + floor((B(-1) + B(1)) / 2)   (plain mean of cdL, cdR when gL + gR = 0)
//   measure = |e - A(-2)| + |e - A(2)| + |e - floor((A(-2) + A(2)) / 2)| + |cdL - cdR| + |B(-1) - B(1)|
// Near an edge only the inner side: e = B(1) + cdR (measure |cdR|), or e = B(-1) + cdL (measure |cdL|).
int BlemishKorrektur003::RichtungsKorrektur(unsigned short* p, int step) {
    long long r, c;
    if (!locate(p, r, c)) {
        directionEstimate_ = 0;
        directionMeasure_ = kNoEstimate;
        return 0;
    }
    const ptrdiff_t s = step;
    const auto sides = kern::lineSides(r, c, s, rows_, columns_, 3);
    int e;
    double m;
    if (sides.back && sides.forward) {
        const int bm3 = p[-3 * s], am2 = p[-2 * s], bm1 = p[-s], b1 = p[s], a2 = p[2 * s], b3 = p[3 * s];
        const int cdL = am2 - mean2(bm3, bm1), cdR = a2 - mean2(b1, b3);
        const int gL = std::abs(bm1 - mean2(bm3, b1)), gR = std::abs(b1 - mean2(bm1, b3));
        const int d =
            gL + gR >= 1 ? kern::truncDiv((long long)cdL * gR + (long long)cdR * gL, gL + gR) : (cdL + cdR) / 2;
        e = d + mean2(bm1, b1);
        m = double(std::abs(e - am2) + std::abs(e - a2) + std::abs(e - mean2(am2, a2)) + std::abs(cdL - cdR) +
                   std::abs(bm1 - b1));
    } else if (sides.forward) {
        const int cdR = p[2 * s] - mean2(p[s], p[3 * s]);
        e = p[s] + cdR;
        m = std::abs(cdR);
    } else if (sides.back) {
        const int cdL = p[-2 * s] - mean2(p[-3 * s], p[-s]);
        e = p[-s] + cdL;
        m = std::abs(cdL);
    } else {
        e = *p;
        m = kNoEstimate;
    }
    if (m < 1.0)
        m = 1.0;
    directionEstimate_ = e;
    directionMeasure_ = m;
    return e;
}

// Row estimate unless the column's measure is smaller.
void BlemishKorrektur003::correctPoint(uint16_t* p, long long r, long long c) {
    setCursor(p, r, c);
    const int eh = RichtungsKorrektur(p, 1);
    const double mh = directionMeasure_;
    const int ev = RichtungsKorrektur(p, columns_);
    const double mv = directionMeasure_;
    cursor_ = nullptr;
    if (std::isinf(mh) && std::isinf(mv))
        return;
    *p = limitPixel(mh > mv ? ev : eh, MinGrauwert, MaxGrauwert);
}

int BlemishKorrektur003::PunktdefektKorrektur(int i) {
    long long r, c;
    if (!pointPosition(i, r, c))
        return 0;
    correctPoint(at(r, c), r, c);
    return 1;
}

int BlemishKorrektur003::PunktdefektKorrektur(int row, int column) {
    if (!pixels_ || row < 0 || row >= rows_ || column < 0 || column >= columns_)
        return 0;
    correctPoint(at(row, column), row, column);
    return 1;
}

// (e1 m2 m3 + e2 m1 m3 + e3 m1 m2) / (m1 m2 + m2 m3 + m1 m3); a direction without an estimate (infinite measure)
// drops out as in the limit, leaving (ea mb + eb ma) / (ma + mb) or the one estimate left.
bool BlemishKorrektur003::weightedDirections(uint16_t* p, long long r, long long c, const int steps[3], int& value) {
    double e[3], m[3];
    int n = 0, idx[3];
    for (int k = 0; k < 3; ++k) {
        setCursor(p, r, c);
        e[k] = RichtungsKorrektur(p, steps[k]);
        m[k] = directionMeasure_;
        if (!std::isinf(m[k]))
            idx[n++] = k;
    }
    cursor_ = nullptr;
    double v;
    if (n == 3)
        v = (e[0] * m[1] * m[2] + e[1] * m[0] * m[2] + e[2] * m[0] * m[1]) / (m[0] * m[1] + m[1] * m[2] + m[0] * m[2]);
    else if (n == 2)
        v = (e[idx[0]] * m[idx[1]] + e[idx[1]] * m[idx[0]]) / (m[idx[0]] + m[idx[1]]);
    else if (n == 1)
        v = e[idx[0]];
    else
        return false;
    value = dlx::SaturateToInt(v);
    return true;
}

int BlemishKorrektur003::SpaltendefektKorrektur(int i) {
    long long c, r0, r1;
    if (!columnRun(i, c, r0, r1))
        return 0;
    const int steps[3] = {1, columns_ + 1, columns_ - 1};
    uint16_t* p = at(r0, c);
    for (long long r = r0; r <= r1; ++r, p += columns_) {
        kern::prefetchAhead(p, r, rows_, columns_, 3);
        int v;
        if (weightedDirections(p, r, c, steps, v))
            *p = limitPixel(v, MinGrauwert, MaxGrauwert);
    }
    return 1;
}

int BlemishKorrektur003::ZeilendefektKorrektur(int i) {
    long long r, c0, c1;
    if (!rowRun(i, r, c0, c1))
        return 0;
    const int steps[3] = {columns_, columns_ + 1, columns_ - 1};
    uint16_t* p = at(r, c0);
    for (long long c = c0; c <= c1; ++c, ++p) {
        int v;
        if (weightedDirections(p, r, c, steps, v))
            *p = limitPixel(v, MinGrauwert, MaxGrauwert);
    }
    return 1;
}
