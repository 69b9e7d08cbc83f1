/*
 * Rebuilds 2 x 2 blocks in the plane of the defective pixel's colour, using the ratio to another
 * plane. The inherited Korrektur calls the overloads that take an index; these clip the defect to
 * the plane, choose target and reference, and hand pointers to the block overloads. A block
 * overload estimates pixel pairs along four lines, each pixel lying on two of them, and keeps for
 * each pixel the estimate of the line with the smaller error. storeBlock then clamps and writes
 * the four values.
 */
#include "dravolinex/defects/RGBBlemishKorrektur002.h"

#include "dravolinex/foundation/SafeMath.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The result for one line: e0 belongs to its start pixel, e1 to the pixel one stride on, and a
// smaller err is better.
struct Pair {
    int e0 = 0, e1 = 0;
    float err = 0.0f;
};

} // namespace

int RGBBlemishKorrektur002::sensorColour(long long r, long long c) const noexcept {
    const int pos = int(c & 1) + 2 * int(r & 1);
    // Masking keeps any Phase within 0 to 3, the range of pos.
    const int phase = Phase & 3;
    if (pos == phase)
        return 0;
    // Flipping both parity bits gives the diagonal partner of red. With Phase 0, red sits at even
    // row and even column, blue at odd row and odd column, and the other two positions are green.
    if (pos == (phase ^ 3))
        return 2;
    return 1;
}

uint16_t* RGBBlemishKorrektur002::planePixels(int colour) const noexcept {
    return colour == 0 ? redPx_ : colour == 1 ? green_ : bluePx_;
}

//   t[-2s] t[-s] [t[0] t[s]] t[2s] t[3s]   the pair t[0], t[s] is spoiled; ρk = t[ks] / ref[ks]
//   e0 = (20 ρ-1 + 10 ρ2 - 6 ρ-2 - 4 ρ3) ref[0] / 20,  e1 = (20 ρ2 + 10 ρ-1 - 6 ρ3 - 4 ρ-2) ref[s] / 20
float RGBBlemishKorrektur002::ZweiPixelKorrelation(uint16_t* ref, uint16_t* t, int s, int& e0, int& e1) {
    // References below 1 count as 1, so no ratio divides by zero.
    auto r1 = [&](int k) { return float(std::max<int>(ref[ptrdiff_t(k) * s], 1)); };
    auto rho = [&](int k) { return float(t[ptrdiff_t(k) * s]) / r1(k); };
    const float pm2 = rho(-2), pm1 = rho(-1), p2 = rho(2), p3 = rho(3);
    // The weights 20 + 10 - 6 - 4 add up to 20, so a constant ratio is kept: with all four ratios
    // at 2 and ref[0] = 100 the estimate is 200.
    const float f0 = (20.0f * pm1 + 10.0f * p2 - 6.0f * pm2 - 4.0f * p3) * r1(0) / 20.0f;
    const float f1 = (20.0f * p2 + 10.0f * pm1 - 6.0f * p3 - 4.0f * pm2) * r1(1) / 20.0f;
    // Out-of-range ratios only arise from a reference of 1 against bright data; saturate, never overflow.
    e0 = std::clamp(dlx::SaturateToInt(f0), -(1 << 24), 1 << 24);
    e1 = std::clamp(dlx::SaturateToInt(f1), -(1 << 24), 1 << 24);
    const long long a = t[-2 * ptrdiff_t(s)], b = t[-ptrdiff_t(s)], y = t[2 * ptrdiff_t(s)], z = t[3 * ptrdiff_t(s)];
    const long long x0 = e0, x1 = e1;
    // Sums the four second differences and the four distance-two differences along a, b, x0, x1,
    // y, z. A flat line scores 0; a ramp of 10 per pixel scores 4 x 20 = 80, as its second
    // differences vanish.
    const long long err = std::llabs(z + x1 - 2 * y) + std::llabs(x1 - z) + std::llabs(y + x0 - 2 * x1) +
                          std::llabs(x0 - y) + std::llabs(a + x0 - 2 * b) + std::llabs(a - x0) +
                          std::llabs(b + x1 - 2 * x0) + std::llabs(b - x1);
    return float(err);
}

void RGBBlemishKorrektur002::storeBlock(uint16_t* t, int v00, int v01, int v10, int v11) {
    const ptrdiff_t C = columns_;
    t[0] = clampPixel(v00);
    t[1] = clampPixel(v01);
    t[C] = clampPixel(v10);
    t[C + 1] = clampPixel(v11);
}

// Block P00 P01 / P10 P11; each pixel from the better of its two lines (a tie takes the second).
//   H0: P00 P01   H1: P10 P11   V0: P00 P10   V1: P01 P11
int RGBBlemishKorrektur002::PunktdefektKorrektur(uint16_t* ref, uint16_t* t) {
    const int C = columns_;
    Pair h0, h1, v0, v1;
    h0.err = ZweiPixelKorrelation(ref, t, 1, h0.e0, h0.e1);
    h1.err = ZweiPixelKorrelation(ref + C, t + C, 1, h1.e0, h1.e1);
    v0.err = ZweiPixelKorrelation(ref, t, C, v0.e0, v0.e1);
    v1.err = ZweiPixelKorrelation(ref + 1, t + 1, C, v1.e0, v1.e1);
    // P01, for example, is the second pixel of H0 but the first of V1, hence h0.e1 against v1.e0.
    storeBlock(t, h0.err < v0.err ? h0.e0 : v0.e0, h0.err < v1.err ? h0.e1 : v1.e0,
               h1.err < v0.err ? h1.e0 : v0.e1, h1.err < v1.err ? h1.e1 : v1.e1);
    return 0;
}

//   H0: P00 P01   H1: P10 P11   D: P00 P11 (falling)   A: P01 P10 (rising)
int RGBBlemishKorrektur002::SpaltendefektKorrektur(uint16_t* ref, uint16_t* t) {
    const int C = columns_;
    Pair h0, h1, d, a;
    h0.err = ZweiPixelKorrelation(ref, t, 1, h0.e0, h0.e1);
    h1.err = ZweiPixelKorrelation(ref + C, t + C, 1, h1.e0, h1.e1);
    // Diagonals replace the vertical lines, whose neighbours above and below lie in the same
    // spoiled columns.
    d.err = ZweiPixelKorrelation(ref, t, C + 1, d.e0, d.e1);
    a.err = ZweiPixelKorrelation(ref + 1, t + 1, C - 1, a.e0, a.e1);
    storeBlock(t, h0.err < d.err ? h0.e0 : d.e0, h0.err < a.err ? h0.e1 : a.e0, h1.err < a.err ? h1.e0 : a.e1,
               h1.err < d.err ? h1.e1 : d.e1);
    return 0;
}

//   D: P00 P11   A: P01 P10   V0: P00 P10   V1: P01 P11
int RGBBlemishKorrektur002::ZeilendefektKorrektur(uint16_t* ref, uint16_t* t) {
    const int C = columns_;
    Pair d, a, v0, v1;
    // Horizontal lines are missing here because their neighbours lie in the same spoiled rows.
    d.err = ZweiPixelKorrelation(ref, t, C + 1, d.e0, d.e1);
    a.err = ZweiPixelKorrelation(ref + 1, t + 1, C - 1, a.e0, a.e1);
    v0.err = ZweiPixelKorrelation(ref, t, C, v0.e0, v0.e1);
    v1.err = ZweiPixelKorrelation(ref + 1, t + 1, C, v1.e0, v1.e1);
    storeBlock(t, d.err < v0.err ? d.e0 : v0.e0, a.err < v1.err ? a.e0 : v1.e0, a.err < v0.err ? a.e1 : v0.e1,
               d.err < v1.err ? d.e1 : v1.e1);
    return 0;
}

int RGBBlemishKorrektur002::PunktdefektKorrektur(int i) {
    const PunktDefekt& d = (*points_)[i];
    const long long r = (long long)d.row - rowOffset_, c = (long long)d.col - columnOffset_;
    if (r < borderRows_ || r >= rows_ - 4 || c < borderColumns_ || c >= columns_ - 4)
        return 0;
    const ptrdiff_t o = ptrdiff_t(r) * columns_ + ptrdiff_t(c);
    const int target = sensorColour(r, c);
    // Of the two planes other than the target, the one brighter at this pixel becomes the
    // reference. On a tie a red or blue target takes green, and a green target takes blue.
    int reference;
    if (target == 0)
        reference = bluePx_[o] > green_[o] ? 2 : 1;
    else if (target == 2)
        reference = redPx_[o] > green_[o] ? 0 : 1;
    else
        reference = bluePx_[o] >= redPx_[o] ? 2 : 0;
    PunktdefektKorrektur(planePixels(reference) + o, planePixels(target) + o);
    return 0;
}

int RGBBlemishKorrektur002::SpaltendefektKorrektur(int i) {
    const SpaltenDefekt& d = (*columnsList_)[i];
    const long long c = (long long)d.col - columnOffset_;
    if (c < borderColumns_ || c >= columns_ - 4)
        return 0;
    const long long r0 = std::max<long long>((long long)d.firstRow - rowOffset_, borderRows_);
    // A block line reaches three rows below its top left pixel, so a start at rows_ - 4 just
    // touches the last row.
    const long long r1 = std::min<long long>((long long)d.lastRow - rowOffset_, rows_ - 4);
    // A sensor column holds green and either red or blue, so the colour it lacks is the reference
    // for the whole run. With Phase 0, even columns hold red and therefore use blue.
    uint16_t* ref = (c & 1) == (Phase & 1) ? bluePx_ : redPx_;
    for (long long r = r0; r <= r1; ++r) {
        const ptrdiff_t o = ptrdiff_t(r) * columns_ + ptrdiff_t(c);
        // The target plane changes with each row and returns after two, so the blocks within one
        // plane adjoin without overlapping.
        SpaltendefektKorrektur(ref + o, planePixels(sensorColour(r, c)) + o);
    }
    return 0;
}

int RGBBlemishKorrektur002::ZeilendefektKorrektur(int i) {
    const ZeilenDefekt& d = (*rowsList_)[i];
    const long long r = (long long)d.row - rowOffset_;
    if (r < borderRows_ || r >= rows_ - 4)
        return 0;
    const long long c0 = std::max<long long>((long long)d.firstCol - columnOffset_, borderColumns_);
    const long long c1 = std::min<long long>((long long)d.lastCol - columnOffset_, columns_ - 4);
    // The upper Phase bit is the row parity of red: rows holding red use blue as reference, the
    // others red.
    uint16_t* ref = (r & 1) == ((Phase & 3) >> 1) ? bluePx_ : redPx_;
    for (long long c = c0; c <= c1; ++c) {
        const ptrdiff_t o = ptrdiff_t(r) * columns_ + ptrdiff_t(c);
        ZeilendefektKorrektur(ref + o, planePixels(sensorColour(r, c)) + o);
    }
    return 0;
}
