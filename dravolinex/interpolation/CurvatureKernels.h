#pragma once

#include <cmath>
#include <initializer_list>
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

// ---- Single-precision forms of the peak iterations (026 and later)

// Estimate of plane a at a centre from plane b through the ratios a/b of two neighbours:
//   b1 = b2:  b0 (a1 + a2 - 2 b1) / (2 b1) + b1  (a0 when b1 = 0)
//   else:     q (b0 / n) + b0, q the sum of (a_i - b_i) / b_i over the n neighbours with b_i > 0 (a0 when none)
inline float FarbRekursion026(i64 a0, i64 a1, i64 a2, i64 b0, i64 b1, i64 b2) noexcept {
    if (b1 == b2) {
        if (b1 == 0)
            return float(a0);
        return float(b0) * float(a1 + a2 - 2 * b1) / float(2 * b1) + float(b1);
    }
    int n = 0;
    float q = 0.0f;
    if (b2 > 0) {
        ++n;
        q += float(a2 - b2) / float(b2);
    }
    if (b1 > 0) {
        ++n;
        q += float(a1 - b1) / float(b1);
    }
    if (n > 0)
        return q * (float(b0) / float(n)) + float(b0);
    return float(a0);
}

// Colour at a site from the colour-to-green ratios of its two neighbours (g at stride dg, r at stride dr):
//   greens differ:  g0 + g0 x mean of (r - g) / g over the neighbours with g > 0 ((rP + rM) / 2 when none)
//   greens equal:   gM + g0 (rP + rM - 2 gM) / (2 gM)  ((rP + rM) / 2 when 0)
inline int FarbKorrelation3F(const uint16_t* g, const uint16_t* r, ptrdiff_t dg, ptrdiff_t dr, int lo,
                             int hi) noexcept {
    const int g0 = g[0], gP = g[dg], gM = g[-dg], rP = r[dr], rM = r[-dr];
    float x = float(rP + rM) / 2.0f;
    if (gP != gM) {
        if (gM > 0 && gP > 0)
            x = (float(rM - gM) / float(gM) + float(rP - gP) / float(gP)) * float(g0) / 2.0f + float(g0);
        else if (gM > 0)
            x = float(rM - gM) / float(gM) * float(g0) + float(g0);
        else if (gP > 0)
            x = float(rP - gP) / float(gP) * float(g0) + float(g0);
    } else if (gM > 0) {
        x = float(rP + rM - 2 * gM) / float(2 * gM) * float(g0) + float(gM);
    }
    return ClampTrunc(x, lo, hi);
}

// The curvature interpolation of 030 and its descendants: the ratio of KruemmungsInterpolation in single precision (second
// ratio on a tie), (a + b) / 2c or 1 for a zero denominator; returns trunc(ratio x c).
inline int KruemmungsInterpolationF(const uint16_t* p, ptrdiff_t d) noexcept {
    const float c = p[0], a = p[d], b = p[-d], A = p[2 * d], B = p[-2 * d];
    const float m = std::fmax(std::fabs(c - A), std::fabs(c - B));
    float num, den;
    if (std::fabs(a - b) <= m) {
        const float s = a + b;
        num = s * s + 4.0f * (b * b + a * a);
        den = 2.0f * (c * s + b * (c + B) + a * (A + c));
    } else {
        num = 4.0f * c * (a + b) + 2.0f * b * B + 2.0f * a * A;
        den = 6.0f * c * c + B * B + A * A + 2.0f * c * (A + B);
    }
    float ratio;
    if (den == 0.0f)
        ratio = c > 0.0f ? (a + b) / (2.0f * c) : 1.0f;
    else
        ratio = num / den;
    return ClampTrunc(ratio * c, -2147483647 - 1, 2147483647);
}

// 031's curvature interpolation: 014's ratio (double), the estimate e = c x ratio, and as activity the largest
// residual of the three pairs: |a + b - 2e|, |A ratio + e - 2a|, |B ratio + e - 2b|.
inline Estimate KruemmungsInterpolation031(const uint16_t* p, ptrdiff_t d) noexcept {
    i64 c, a, b, A, B;
    const double ratio = Ratio014(p, d, c, a, b, A, B);
    const double e = double(c) * ratio;
    const double r0 = std::fabs(double(a + b) - 2.0 * e);
    const double r1 = std::fabs(double(A) * ratio + e - 2.0 * double(a));
    const double r2 = std::fabs(double(B) * ratio + e - 2.0 * double(b));
    return {Trunc(e), Trunc(std::fmax(std::fmax(r0, r1), r2))};
}

// The colour recursion of 031 and 033: a0 unless both planes' second differences at the centre lie beyond the
// threshold rs; with equal signs 026's form, with opposite signs 026's form on the negated plane a, negated.
inline float FarbRekursion031(i64 a0, i64 a1, i64 a2, i64 b0, i64 b1, i64 b2, i64 rs) noexcept {
    const i64 ea = a1 + a2 - 2 * a0, eb = b1 + b2 - 2 * b0;
    if (Abs(ea) <= rs || Abs(eb) <= rs)
        return float(a0);
    if ((ea > rs) == (eb > rs))
        return FarbRekursion026(a0, a1, a2, b0, b1, b2);
    return -FarbRekursion026(-a0, -a1, -a2, b0, b1, b2);
}

} // namespace dlx::curvature
