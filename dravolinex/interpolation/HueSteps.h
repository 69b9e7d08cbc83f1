#pragma once

// Cell formulas of the hue-based interpolation family. Each takes pointers to the site it works on and the
// strides to its neighbours; p[+s] and p[-s] are the samples s elements after and before p. Float work is
// single precision in the order written (the library is built with -ffp-contract=off), integer divisions
// truncate toward zero, and products that can leave 32 bits for 16-bit data are formed in 64 bits (identical
// results wherever 32 bits sufficed).

#include "dravolinex/foundation/SafeMath.h"
#include "dravolinex/interpolation/InverseLut.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace dlx::hue {

inline constexpr int kFarbtonSkala = 32767;   // hue scale K: a hue is K times a colour's share of R + G + B
inline constexpr int kHauptdiagonale = 32768; // added by the smoothing when the main diagonal (oc + 1) won

// Range every producing step writes.
struct Limits {
    int lo = 1;
    int hi = 16383;
};

inline int Clamp(long long v, const Limits& c) noexcept {
    return static_cast<int>(v < c.lo ? c.lo : (v > c.hi ? c.hi : v));
}

// Float to int by truncation toward zero; saturates instead of invoking undefined behaviour.
inline int Trunc(float v) noexcept {
    return SaturateToInt(static_cast<double>(v));
}

inline int SaturateWeight(long long v) noexcept {
    return static_cast<int>(std::min<long long>(v, std::numeric_limits<int>::max()));
}

// |q[+s] + q[-s] - 2 q[0]| + |q[+s] - q[-s]|
inline int KruemmungsMass(const uint16_t* q, ptrdiff_t s) noexcept {
    const int a = q[s], b = q[-s], c = q[0];
    return std::abs(a + b - 2 * c) + std::abs(a - b);
}

inline int FarbtonKruemmungsMass(const uint16_t* q1, const uint16_t* q2, ptrdiff_t s) noexcept {
    return KruemmungsMass(q1, s) + KruemmungsMass(q2, s);
}

// How far q[0] lies outside the range of q[-s] and q[+s].
inline int PikDetektion(const uint16_t* q, ptrdiff_t s) noexcept {
    const int c = q[0], a = q[s], b = q[-s];
    if (b >= a)
        return c > b ? c - b : (c < a ? a - c : 0);
    return c > a ? c - a : (c < b ? b - c : 0);
}

//   ll  l  c  r  rr      (s = 1 along the row, s = raw columns along the column)
// Green at a red or blue site c from the row (or column) through it, every sample raised by 128:
//   F = (l (c + ll) + 2 (l + r) c) + r (rr + c)
//   steep side (max(|c - ll|, |c - rr|) >= |r - l|): est = N c / 2F,      N = (2l)^2 + 2 (l + r)^2 + (2r)^2
//   otherwise:                                       est = 2F c / E,      E = (c + ll)^2 + 8 c^2 + (c + rr)^2
// Returns the unclamped estimate (minus the 128 again).
[[gnu::always_inline]] inline int KruemmungsSchaetzung(const uint16_t* q, ptrdiff_t s) noexcept {
    const int c = q[0] + 128, l = q[-s] + 128, r = q[s] + 128, ll = q[-2 * s] + 128, rr = q[2 * s] + 128;
    const float fc = static_cast<float>(c), fl = static_cast<float>(l), fr = static_cast<float>(r);
    const float fll = static_cast<float>(ll), frr = static_cast<float>(rr);
    const float F = (fl * (fc + fll) + 2.0f * (fl + fr) * fc) + fr * (frr + fc);
    if (std::max(std::abs(c - ll), std::abs(c - rr)) >= std::abs(r - l)) {
        const float N = ((2.0f * fl) * (2.0f * fl) + (fl + fr) * 2.0f * (fl + fr)) + (2.0f * fr) * (2.0f * fr);
        const float D = F + F;
        if (D != 0.0f)
            return Trunc((N * fc) / D) - 128;
    } else {
        const float E = ((fc + fll) * (fc + fll) + 2.0f * fc * 4.0f * fc) + (fc + frr) * (fc + frr);
        if (E != 0.0f)
            return Trunc((fc * (F + F)) / E) - 128;
    }
    return (l + r) / 2 - 128;
}

inline int KruemmungsInterpolation(const uint16_t* q, ptrdiff_t s, const Limits& lim) noexcept {
    return Clamp(KruemmungsSchaetzung(q, s), lim);
}

// As KruemmungsInterpolation, and the curvature weight |q[+s] - q[-s]| + |q[0] - est| (est unclamped).
inline int KruemmungsInterpolation1(const uint16_t* q, ptrdiff_t s, const Limits& lim, int& weight) noexcept {
    const int est = KruemmungsSchaetzung(q, s);
    weight = std::abs(q[s] - q[-s]) + std::abs(q[0] - est);
    return Clamp(est, lim);
}

//        Xb
//    Gb        (the diagonal pair of a site: x[-xs], x[+xs] the colour, g[-gs], g[+gs] its green guide)
//        G0
//    Ga
//        Xa
// Colour at the centre of g guided by the green: interpolated when G0 lies between the neighbours' greens,
// otherwise scaled by the neighbours' colour-to-green ratios. The weight |Xa + Xb - 2X| + |Xa - Xb| measures
// how badly the pair fits.
inline int FarbKorrelation3(const uint16_t* g, const uint16_t* x, ptrdiff_t gs, ptrdiff_t xs, const Limits& lim,
                            int& weight) noexcept {
    const float G0 = g[0], Ga = g[gs], Gb = g[-gs], Xa = x[xs], Xb = x[-xs];
    const float lo = std::min(Ga, Gb), hi = std::max(Ga, Gb);
    float X;
    if (Ga == Gb) {
        X = Gb > 0.0f ? ((Xb - Gb) / Gb + (Xa - Ga) / Ga) * G0 * 0.5f + G0 : (Xa + Xb) * 0.5f;
    } else if (lo <= G0 && G0 <= hi) {
        X = (G0 - Gb) / (Ga - Gb) * (Xa - Xb) + Xb;
    } else if (Gb > 0.0f && Ga > 0.0f) {
        const float rb = (Xb - Gb) / Gb, ra = (Xa - Ga) / Ga;
        const float d = std::abs(G0 - Gb) + std::abs(G0 - Ga);
        X = ((std::abs(G0 - Ga) * rb + std::abs(G0 - Gb) * ra) / d) * G0 + G0;
    } else if (Gb > 0.0f) {
        X = ((Xb - Gb) / Gb) * G0 + G0;
    } else {
        X = ((Xa - Ga) / Ga) * G0 + G0;
    }
    weight = SaturateWeight(static_cast<long long>(Trunc(std::abs(Xa + Xb - 2.0f * X))) + Trunc(std::abs(Xa - Xb)));
    return Clamp(Trunc(X), lim);
}

// The earlier correlation, kept in the step table: the centre's green plus the mean of its two neighbours'
// colour-minus-green differences; a side whose colour or green reaches the top of the range gives way to the
// other. Same error weight as FarbKorrelation3.
inline int FarbKorrelation3alt(const uint16_t* g, const uint16_t* x, ptrdiff_t gs, ptrdiff_t xs, const Limits& lim,
                               int& weight) noexcept {
    const long long G0 = g[0], Ga = g[gs], Gb = g[-gs], Xa = x[xs], Xb = x[-xs];
    const long long da = Xa - Ga, db = Xb - Gb;
    const bool satA = Xa >= lim.hi || Ga >= lim.hi;
    const bool satB = Xb >= lim.hi || Gb >= lim.hi;
    const long long diff = satA == satB ? (da + db) / 2 : (satA ? db : da);
    const long long r = G0 + diff;
    weight = SaturateWeight(std::llabs(Xa + Xb - 2 * r) + std::llabs(Xa - Xb));
    return Clamp(r, lim);
}

// Integer ratio form: rel(X, Gn) = (X - Gn) G0 / Gn; M mixes both sides, each weighted by the other's
// green distance.
inline int FarbKorrelation3Ganzzahl(const uint16_t* g, const uint16_t* x, ptrdiff_t gs, ptrdiff_t xs, const Limits& lim,
                                    int& weight) noexcept {
    const long long G0 = g[0], Ga = g[gs], Gb = g[-gs], Xa = x[xs], Xb = x[-xs];
    const long long lo = std::min(Ga, Gb), hi = std::max(Ga, Gb);
    const auto rel = [G0](long long X, long long Gn) { return ((X - Gn) * G0) / Gn; };
    const auto mixed = [&] {
        const long long tb = rel(Xb, Gb), ta = rel(Xa, Ga);
        const long long db = std::llabs(G0 - Gb), da = std::llabs(G0 - Ga);
        return db + da < 1 ? G0 + (tb + ta) / 2 : G0 + (tb * da + ta * db) / (db + da);
    };
    long long r;
    if (G0 < lo) {
        r = Ga == Gb ? G0 + rel(Xb, Gb) : mixed();
    } else if (G0 <= hi) {
        if (Ga != Gb)
            r = Xb + ((G0 - Gb) * (Xa - Xb)) / (Ga - Gb);
        else if (Ga != 0)
            r = G0 + (rel(Xb, Ga) + rel(Xa, Ga)) / 2;
        else
            r = (Xa + Xb) / 2;
    } else if (Ga < Gb) {
        r = Ga != 0 ? mixed() : G0 + rel(Xb, Gb);
    } else if (Ga == Gb) {
        r = Gb == 0 ? (Xa + Xb) / 2 : G0 + rel(Xb, Gb);
    } else {
        r = Gb == 0 ? G0 + rel(Xa, Ga) : mixed();
    }
    weight = SaturateWeight(std::llabs(Xa + Xb - 2 * r) + std::llabs(Xa - Xb));
    return Clamp(r, lim);
}

// Float ratio form with the reciprocal table: each side's colour-to-green ratio weighted by the other
// side's green distance.
inline int FarbKorrelation3Verhaeltnis(const uint16_t* g, const uint16_t* x, ptrdiff_t gs, ptrdiff_t xs,
                                       const Limits& lim, const float* inv, int& weight) noexcept {
    const int G0 = g[0], Ga = g[gs], Gb = g[-gs], Xa = x[xs], Xb = x[-xs];
    const int lo = std::min(Ga, Gb), hi = std::max(Ga, Gb);
    const float fXa = static_cast<float>(Xa), fXb = static_cast<float>(Xb), fG0 = static_cast<float>(G0);
    long long r;
    if (G0 < lo) {
        r = Trunc(((fXa * inv[Ga] * static_cast<float>(Gb - G0)) + (fXb * inv[Gb]) * static_cast<float>(Ga - G0)) *
                  fG0 * InverseOf(inv, (Ga - G0) + (Gb - G0)));
    } else if (G0 > hi) {
        if (lo != 0)
            r = Trunc(((fXa * inv[Ga] * static_cast<float>(G0 - Gb)) + (fXb * inv[Gb]) * static_cast<float>(G0 - Ga)) *
                      fG0 * InverseOf(inv, (G0 - Gb) + (G0 - Ga)));
        else
            r = (Xa + Xb) / 2;
    } else if (Ga != Gb) {
        r = Xb + (static_cast<long long>(G0 - Gb) * (Xa - Xb)) / (Ga - Gb);
    } else {
        r = (Xa + Xb) / 2;
    }
    weight = SaturateWeight(std::llabs(Xa + Xb - 2 * r) + std::abs(Xa - Xb));
    return Clamp(r, lim);
}

// Estimates and error weights of a two-guide or two-plane correlation.
struct Korrelation2 {
    int e1 = 0, e2 = 0, w1 = 0, w2 = 0;
};

// The ratio estimate of a site whose guide G0 lies below (or above) both neighbours' guides Ga, Gb: each side's
// colour-to-guide ratio, weighted by the other side's guide distance, times G0. wa = |Gb - G0|, wb = |Ga - G0|.
[[gnu::always_inline]] inline int VerhaeltnisSchaetzung(int Xa, int Xb, int G0, int Ga, int Gb, int wa, int wb,
                                                        const float* inv) noexcept {
    return Trunc(((static_cast<float>(Xa) * inv[Ga] * static_cast<float>(wa)) +
                  (static_cast<float>(Xb) * inv[Gb]) * static_cast<float>(wb)) *
                 static_cast<float>(G0) * InverseOf(inv, static_cast<long long>(wa) + wb));
}

// Linear estimate of a site whose guide lies between its neighbours'.
[[gnu::always_inline]] inline long long ZwischenSchaetzung(int Xa, int Xb, int G0, int Ga, int Gb) noexcept {
    if (Ga == Gb)
        return (Xa + Xb) / 2;
    return Xb + (static_cast<long long>(Xa - Xb) * (G0 - Gb)) / (Ga - Gb);
}

//  one colour pair Xb = x[-xs], Xa = x[+xs] and two guide planes g1, g2 at -gs, 0, +gs: e1, w1 from g1, e2, w2 from g2
[[gnu::always_inline]] inline Korrelation2 FarbKorrelation4_0(const uint16_t* x, const uint16_t* g1, const uint16_t* g2,
                                                              ptrdiff_t xs, ptrdiff_t gs, const Limits& lim,
                                                              const float* inv) noexcept {
    const int Xa = x[xs], Xb = x[-xs];
    const auto one = [&](const uint16_t* g, int& weight) {
        const int G0 = g[0], Ga = g[gs], Gb = g[-gs];
        long long e;
        if (G0 < Gb && G0 < Ga)
            e = VerhaeltnisSchaetzung(Xa, Xb, G0, Ga, Gb, Gb - G0, Ga - G0, inv);
        else if (G0 >= Gb && G0 > Ga)
            e = VerhaeltnisSchaetzung(Xa, Xb, G0, Ga, Gb, G0 - Gb, G0 - Ga, inv);
        else
            e = ZwischenSchaetzung(Xa, Xb, G0, Ga, Gb);
        const int est = Clamp(e, lim);
        weight = std::abs(Xa - Xb) + std::abs(Xa + Xb - 2 * est);
        return est;
    };
    Korrelation2 k;
    k.e1 = one(g1, k.w1);
    k.e2 = one(g2, k.w2);
    return k;
}

//  two colour planes x1, x2 at -s, +s with one guide g at -s, 0, +s: e1, w1 for x1, e2, w2 for x2
inline Korrelation2 FarbKorrelation4_1(const uint16_t* x1, const uint16_t* x2, const uint16_t* g, ptrdiff_t s,
                                       const Limits& lim, const float* inv) noexcept {
    const int G0 = g[0], Ga = g[s], Gb = g[-s];
    const int X1a = x1[s], X1b = x1[-s], X2a = x2[s], X2b = x2[-s];
    long long e1, e2;
    const bool below = G0 < Gb && G0 < Ga, above = G0 >= Gb && G0 > Ga;
    if (below || above) {
        const int wa = below ? Gb - G0 : G0 - Gb, wb = below ? Ga - G0 : G0 - Ga;
        const float fwa = static_cast<float>(wa), fwb = static_cast<float>(wb);
        const float i = InverseOf(inv, static_cast<long long>(wa) + wb), fG0 = static_cast<float>(G0);
        e1 = Trunc(((static_cast<float>(X1a) * inv[Ga]) * fwa + (static_cast<float>(X1b) * inv[Gb]) * fwb) * fG0 * i);
        e2 = Trunc(i * fG0 * ((fwa * inv[Ga]) * static_cast<float>(X2a) + (fwb * inv[Gb]) * static_cast<float>(X2b)));
    } else {
        e1 = ZwischenSchaetzung(X1a, X1b, G0, Ga, Gb);
        e2 = ZwischenSchaetzung(X2a, X2b, G0, Ga, Gb);
    }
    Korrelation2 k;
    k.e1 = Clamp(e1, lim);
    k.e2 = Clamp(e2, lim);
    k.w1 = std::abs(X1a + X1b - 2 * k.e1) + std::abs(X1a - X1b);
    k.w2 = std::abs(X2a + X2b - 2 * k.e2) + std::abs(X2a - X2b);
    return k;
}

// Two estimates e1, e2 with error weights w1, w2: the one with the smaller error gets the larger share.
[[gnu::always_inline]] inline int GewichteteMittelung(int e1, int w1, int e2, int w2, const float* inv) noexcept {
    const long long sum = static_cast<long long>(w1) + w2;
    if (sum <= 0)
        return (e1 + e2) / 2;
    const long long num = static_cast<long long>(w2) * e1 + static_cast<long long>(w1) * e2;
    return Trunc(static_cast<float>(num) * InverseOf(inv, sum));
}

// The integer merge of two estimates: the weights halved, the quotient truncated (products in 64 bits: a
// 16-bit estimate times a halved weight can pass 2^31).
inline int GanzzahligeMittelung(int e1, int w1, int e2, int w2) noexcept {
    const long long a = w1 >> 1, b = w2 >> 1;
    if (a + b < 1)
        return (e1 + e2) / 2;
    return static_cast<int>((static_cast<long long>(e1) * b + a * e2) / (a + b));
}

//   xb  x0  xa   (along xs; g the green at the same positions along gs)
// The colour scaled by its neighbours' green-to-colour ratios, the nearer-green neighbour weighted more.
inline int FarbAnpassung(const uint16_t* x, const uint16_t* g, ptrdiff_t xs, ptrdiff_t gs, const Limits& lim,
                         const float* inv) noexcept {
    const int x0 = x[0], xa = x[xs], xb = x[-xs], g0 = g[0], ga = g[gs], gb = g[-gs];
    const float tb = xb < 1 ? 1.0f : static_cast<float>(gb) * inv[xb];
    const int db = std::abs(g0 - gb), da = std::abs(g0 - ga);
    const float fda = static_cast<float>(da), fdb = static_cast<float>(db);
    float f;
    if (xa < 1) {
        f = db + da > 0 ? (fda * tb + 1.0f * fdb) * inv[db + da] : (tb + 1.0f) * 0.5f;
    } else {
        const float ta = static_cast<float>(ga) * inv[xa];
        f = db + da > 0 ? (fda * tb + fdb * ta) * inv[db + da] : (tb + ta) * 0.5f;
    }
    return Clamp(Trunc(f * static_cast<float>(x0)), lim);
}

// Directional hue average along s, each side weighted by the other side's green distance.
inline int FarbtonGlaettung(const uint16_t* h, const uint16_t* g, ptrdiff_t s) noexcept {
    const int dm = std::abs(g[0] - g[-s]), dp = std::abs(g[0] - g[s]);
    if (dm + dp > 0)
        return static_cast<int>((static_cast<long long>(h[s]) * dm + static_cast<long long>(h[-s]) * dp) / (dm + dp));
    return (h[-s] + h[s]) / 2;
}

// Smoothed hue at a peak along the diagonals (oc - 1 and oc + 1), 0 where the hue has no peak; the main
// diagonal's dominance is marked by adding 32768.
inline int FarbtonGlaettungPik(const uint16_t* h, const uint16_t* g, ptrdiff_t oc) noexcept {
    const int a = PikDetektion(h, oc - 1), b = PikDetektion(h, oc + 1);
    if (a < 1 && b < 1)
        return 0;
    if (a < 1)
        return FarbtonGlaettung(h, g, oc + 1) + kHauptdiagonale;
    if (b < 1)
        return FarbtonGlaettung(h, g, oc - 1);
    const long long v = (static_cast<long long>(a) * FarbtonGlaettung(h, g, oc - 1) +
                         static_cast<long long>(b) * FarbtonGlaettung(h, g, oc + 1)) /
                        (static_cast<long long>(a) + b);
    return static_cast<int>(a >= b ? v : v + kHauptdiagonale);
}

// Writes the smoothed hue v[0] into out; blended 1:3 with the old hue when a diagonal neighbour along the
// same diagonal was smoothed too. Returns 1 when it wrote.
inline int FarbtonGlaettung1(const uint16_t* v, uint16_t* out, ptrdiff_t oc) noexcept {
    int c = v[0];
    if (c < 1)
        return 0;
    ptrdiff_t stride = oc - 1;
    if (c > kHauptdiagonale) {
        c -= kHauptdiagonale;
        stride = oc + 1;
    }
    if (v[-stride] + v[stride] > 0)
        c = (out[0] + 3 * c) / 4;
    out[0] = static_cast<uint16_t>(c);
    return 1;
}

//          h[-oc]
//   h[-1]  h[0]   h[+1]     hue at a green site from its four direct neighbours (red or blue sites), each
//          h[+oc]           direction weighted by the other's green curvature
inline void FarbtonInterpolation(uint16_t* h, const uint16_t* g, ptrdiff_t oc) noexcept {
    const long long g0 = g[0];
    const long long du = std::llabs(g0 - g[-oc]), dd = std::llabs(g0 - g[oc]);
    const long long hv = du + dd < 1 ? (h[-oc] + h[oc]) / 2 : (h[oc] * du + h[-oc] * dd) / (du + dd);
    const long long dr = std::llabs(g0 - g[1]), dl = std::llabs(g0 - g[-1]);
    const long long hh = dl + dr < 1 ? (h[1] + h[-1]) / 2 : (h[1] * dl + h[-1] * dr) / (dl + dr);
    const long long ch = std::llabs(g[1] + g[-1] - 2 * g0) + std::llabs(g[1] - g[-1]);
    const long long cv = std::llabs(g[-oc] + g[oc] - 2 * g0) + std::llabs(g[-oc] - g[oc]);
    const long long v = ch + cv < 1 ? (hv + hh) / 2 : (hv * ch + hh * cv) / (ch + cv);
    h[0] = static_cast<uint16_t>(v);
}

// Float form that weighs the hue's own curvature (the curvatures summed in double, then taken to float).
inline void FarbtonInterpolationKruemmung(uint16_t* h, const uint16_t* g, ptrdiff_t oc) noexcept {
    const float g0 = g[0];
    const float du = std::abs(g0 - static_cast<float>(g[-oc])), dd = std::abs(g0 - static_cast<float>(g[oc]));
    const float hu = h[-oc], hd = h[oc], hl = h[-1], hr = h[1];
    const float hv = du + dd <= 0.0f ? (hu + hd) * 0.5f : (du * hd + dd * hu) / (du + dd);
    const float dr = std::abs(g0 - static_cast<float>(g[1])), dl = std::abs(g0 - static_cast<float>(g[-1]));
    const float hh = dr + dl <= 0.0f ? (hr + hl) * 0.5f : (dl * hr + dr * hl) / (dr + dl);
    const double ch = std::abs(double(h[1]) + double(h[-1]) - 2.0 * double(hh)) +
                      std::abs(double(h[1]) - double(h[-1])) +
                      (std::abs(double(h[3]) - double(h[1])) + std::abs(double(h[-1]) - double(h[-3]))) * 0.25;
    const double cv =
        std::abs(double(h[-oc]) + double(h[oc]) - 2.0 * double(hv)) + std::abs(double(h[-oc]) - double(h[oc])) +
        (std::abs(double(h[-3 * oc]) - double(h[-oc])) + std::abs(double(h[oc]) - double(h[3 * oc]))) * 0.25;
    const float fch = static_cast<float>(ch), fcv = static_cast<float>(cv);
    const int v = fch + fcv <= 0.0f ? Trunc((hv + hh) * 0.5f) : Trunc((hv * fch + hh * fcv) / (fch + fcv));
    h[0] = SaturateU16(v);
}

// FarbtonInterpolationKruemmung with the divisions by the green distance sums turned into multiplications by
// reciprocal-table entries. The curvature sum is not an integer, so its reciprocal is taken directly in float
// (as the table does past its end).
inline void FarbtonInterpolationTabelle(uint16_t* h, const uint16_t* g, ptrdiff_t oc, const float* inv) noexcept {
    const int g0 = g[0];
    const int du = std::abs(g0 - int(g[-oc])), dd = std::abs(g0 - int(g[oc]));
    const float hu = h[-oc], hd = h[oc], hl = h[-1], hr = h[1];
    const float hv = du + dd <= 0 ? (hu + hd) * 0.5f
                                  : (float(du) * hd + float(dd) * hu) * dlx::InverseOf(inv, du + dd);
    const int dr = std::abs(g0 - int(g[1])), dl = std::abs(g0 - int(g[-1]));
    const float hh = dr + dl <= 0 ? (hr + hl) * 0.5f
                                  : (float(dl) * hr + float(dr) * hl) * dlx::InverseOf(inv, dr + dl);
    const double ch = std::abs(double(h[1]) + double(h[-1]) - 2.0 * double(hh)) +
                      std::abs(double(h[1]) - double(h[-1])) +
                      (std::abs(double(h[3]) - double(h[1])) + std::abs(double(h[-1]) - double(h[-3]))) * 0.25;
    const double cv =
        std::abs(double(h[-oc]) + double(h[oc]) - 2.0 * double(hv)) + std::abs(double(h[-oc]) - double(h[oc])) +
        (std::abs(double(h[-3 * oc]) - double(h[-oc])) + std::abs(double(h[oc]) - double(h[3 * oc]))) * 0.25;
    const float fch = static_cast<float>(ch), fcv = static_cast<float>(cv);
    const int v = fch + fcv <= 0.0f ? Trunc((hv + hh) * 0.5f) : Trunc((hv * fch + hh * fcv) * (1.0f / (fch + fcv)));
    h[0] = SaturateU16(v);
}

//          q[-s]
//   q[-1]  q[0]   q[+1]     the average of the row pair and of the column pair, each weighted by the other
//          q[+s]            pair's gradient: the flatter direction gets the larger share
inline void AchsenKreuzInterpolation(uint16_t* q, ptrdiff_t s) noexcept {
    const long long l = q[-1], r = q[1], u = q[-s], d = q[s];
    const long long gh = std::llabs(l - r), gv = std::llabs(u - d);
    const long long v = gh + gv < 1 ? (l + r + u + d) / 4 : ((l + r) * gv + (u + d) * gh) / (2 * (gh + gv));
    q[0] = static_cast<uint16_t>(v);
}

// FarbtonInterpolationKruemmung in integers: divisions truncate, the quarter terms are integer quotients and
// the fallbacks integer halves (64-bit products: hue times green distance can pass 2^31).
inline void FarbtonInterpolationGanzzahl(uint16_t* h, const uint16_t* g, ptrdiff_t oc) noexcept {
    const long long g0 = g[0];
    const long long du = std::llabs(g0 - g[-oc]), dd = std::llabs(g0 - g[oc]);
    const long long hu = h[-oc], hd = h[oc], hl = h[-1], hr = h[1];
    const long long hv = du + dd <= 0 ? (hu + hd) / 2 : (du * hd + dd * hu) / (du + dd);
    const long long dr = std::llabs(g0 - g[1]), dl = std::llabs(g0 - g[-1]);
    const long long hh = dr + dl <= 0 ? (hr + hl) / 2 : (dl * hr + dr * hl) / (dr + dl);
    const long long ch = std::llabs(hr + hl - 2 * hh) + std::llabs(hr - hl) +
                         (std::llabs(static_cast<long long>(h[3]) - hr) + std::llabs(hl - h[-3])) / 4;
    const long long cv = std::llabs(hu + hd - 2 * hv) + std::llabs(hu - hd) +
                         (std::llabs(static_cast<long long>(h[-3 * oc]) - hu) + std::llabs(hd - h[3 * oc])) / 4;
    const long long v = ch + cv <= 0 ? (hv + hh) / 2 : (hv * ch + hh * cv) / (ch + cv);
    h[0] = SaturateU16(v);
}

// Red and blue values from their hues hr, hb and the green G: the colour sum S = G K / (K - hr - hb),
// capped at G + margin, then each colour its share of S.
inline void FarbBerechnung(uint16_t* r, const uint16_t* g, uint16_t* b, unsigned margin, const Limits& lim) noexcept {
    const uint64_t hr = r[0], hb = b[0], G = g[0], K = kFarbtonSkala;
    // G K < 2^32: the variable division runs in 32 bits, exactly.
    uint64_t S = hr + hb < K ? uint32_t(G * K) / uint32_t(K - (hr + hb)) : 3 * G;
    S = std::min<uint64_t>(S, G + margin);
    uint64_t red = 0, blue = 0;
    if (S != 0) {
        red = S * hr / K;
        blue = S * hb / K;
    }
    r[0] = static_cast<uint16_t>(Clamp(static_cast<long long>(red), lim));
    b[0] = static_cast<uint16_t>(Clamp(static_cast<long long>(blue), lim));
}

} // namespace dlx::hue
