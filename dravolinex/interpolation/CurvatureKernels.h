#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

// Cell formulas of the curvature interpolation, shared by the multi-pass line (BMFarbinterpolation014 and its
// descendants) and the older BMFarbinterpolation14. Every product is formed in 64 bits: for 14-bit data the
// results are those of 32-bit products, and wider data (a raised clamp maximum, stored 16-bit frames) cannot
// overflow. Values stored into 16-bit planes saturate at 0 and 65535 (14-bit data never reaches either).
namespace dlx::curvature {

using i64 = long long;

inline i64 Abs(i64 v) noexcept {
    return v < 0 ? -v : v;
}
inline int Clamp(i64 v, int lo, int hi) noexcept {
    return v < lo ? lo : (v > hi ? hi : int(v));
}
inline uint16_t Store(i64 v) noexcept {
    return uint16_t(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}
// clamp(trunc(x)) for any float, NaN included (it gives the lower bound).
inline int ClampTrunc(float x, int lo, int hi) noexcept {
    if (!(x > float(lo)))
        return lo;
    if (x >= float(hi))
        return hi;
    return int(x);
}
inline int ClampTrunc(double x, int lo, int hi) noexcept {
    if (!(x > double(lo)))
        return lo;
    if (x >= double(hi))
        return hi;
    return int(x);
}
// trunc(x) kept within the int range.
inline int Trunc(double x) noexcept {
    return ClampTrunc(x, -2147483647 - 1, 2147483647);
}

struct Estimate {
    int value;    // the green estimate, not clamped
    int activity; // |a + b - 2 c ratio| + |a - b|
};

// Green at a red or blue site p along step d, from the least-squares ratio of green to the site's colour:
//
//        B   b   c   a   A         (c the site, a b its greens, A B the same colour two steps away)
//      -2d  -d   0   d  2d
//
// first ratio when max(|c - A|, |c - B|) < |a - b|:  (4c(a+b) + 2bB + 2aA) / (6c^2 + B^2 + A^2 + 2c(A+B))
// else:                                              (s^2 + 4(b^2 + a^2)) / 2(cs + b(c+B) + a(A+c)),  s = a + b
// summed in double; a zero denominator gives 1 for c = 0, else (a + b) / (2c) in integers.
inline double Ratio014(const uint16_t* p, ptrdiff_t d, i64& c, i64& a, i64& b, i64& A, i64& B) noexcept {
    c = p[0];
    a = p[d];
    b = p[-d];
    A = p[2 * d];
    B = p[-2 * d];
    const i64 m = Abs(c - B) > Abs(c - A) ? Abs(c - B) : Abs(c - A);
    double num, den;
    if (m < Abs(a - b)) {
        num = double(4 * c * (a + b)) + double(2 * b * B) + double(2 * a * A);
        den = double(6 * c * c) + double(B * B) + double(A * A) + double(2 * c * (A + B));
    } else {
        const i64 s = a + b;
        num = double(s * s) + double(4 * (b * b + a * a));
        den = double(2 * (c * s + b * (c + B) + a * (A + c)));
    }
    if (den == 0.0)
        return c == 0 ? 1.0 : double((a + b) / (2 * c));
    return num / den;
}

inline Estimate KruemmungsInterpolation(const uint16_t* p, ptrdiff_t d) noexcept {
    i64 c, a, b, A, B;
    const double ratio = Ratio014(p, d, c, a, b, A, B);
    const double e = double(c) * ratio;
    return {Trunc(e), Trunc(std::fabs(double(a + b) - 2.0 * double(c) * ratio) + double(Abs(a - b)))};
}

// |p[-d] + p[d] - 2 p[0]|
inline i64 Kruemmung1(const uint16_t* p, ptrdiff_t d) noexcept {
    return Abs(i64(p[-d]) + p[d] - 2 * i64(p[0]));
}

// The curvature along d taken at the four direct neighbours of p (left, right, e before and after), averaged.
inline i64 Kruemmung2(const uint16_t* p, ptrdiff_t d, ptrdiff_t e) noexcept {
    return (Kruemmung1(p - 1, d) + Kruemmung1(p + 1, d) + Kruemmung1(p - e, d) + Kruemmung1(p + e, d)) / 4;
}

// Direction weighting: each direction's estimate weighed by the other direction's curvature (h horizontal, v
// vertical curvature; H, V the estimates); the plain mean when both curvatures are 0.
inline i64 EckenMittelung(i64 h, i64 v, i64 H, i64 V) noexcept {
    if (h + v == 0)
        return (H + V) / 2;
    return (v * H + h * V) / (h + v);
}

// Peak correction at a red or blue site: r raw, g green (same layout at strides S and T). When the colour
// difference r - g exceeds all four same-colour neighbours' by more than the threshold, or falls below all four
// by more than it, the green becomes r - (mean neighbour difference). Returns whether it changed.
inline bool PikKorrektur(const uint16_t* r, uint16_t* g, ptrdiff_t S, ptrdiff_t T, int threshold, int lo,
                         int hi) noexcept {
    const i64 d0 = i64(r[0]) - g[0];
    const i64 dU = i64(r[-2 * S]) - g[-2 * T];
    const i64 dL = i64(r[-2]) - g[-2];
    const i64 dD = i64(r[2 * S]) - g[2 * T];
    const i64 dR = i64(r[2]) - g[2];
    int above = 0, below = 0;
    for (const i64 dn : {dU, dL, dD, dR}) {
        const i64 e = d0 - dn;
        above += e > threshold;
        below += e < -threshold;
    }
    if (above != 4 && below != 4)
        return false;
    g[0] = uint16_t(Clamp(i64(r[0]) - (dU + dL + dD + dR) / 4, lo, hi));
    return true;
}

// Colour at a site from the colour-minus-green differences of its two neighbours along a direction (g at
// stride dg, r at stride dr). A side is saturated when its raw value or its green reaches `saturation`; one
// saturated side gives the other side's difference, else the mean. The result is clamped to [0, 16383].
inline int FarbKorrelation3(const uint16_t* g, const uint16_t* r, ptrdiff_t dg, ptrdiff_t dr,
                            int saturation) noexcept {
    const i64 P = i64(r[dr]) - g[dg];
    const i64 M = i64(r[-dr]) - g[-dg];
    const bool satP = r[dr] >= saturation || g[dg] >= saturation;
    const bool satM = r[-dr] >= saturation || g[-dg] >= saturation;
    i64 diff;
    if (!satM)
        diff = satP ? M : (M + P) / 2;
    else
        diff = !satP ? P : (M + P) / 2;
    return Clamp(i64(g[0]) + diff, 0, 16383);
}

} // namespace dlx::curvature
