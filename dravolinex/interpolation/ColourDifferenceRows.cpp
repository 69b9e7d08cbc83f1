#include "dravolinex/interpolation/ColourDifferenceRows.h"

#include "dravolinex/interpolation/ColourDifferenceSteps.h"

#include <algorithm>

namespace dlx::cdiff {
namespace {

// Sites per chunk: the results of a chunk wait in a stack row before they are stored, so that the loop that
// computes them reads only and the compiler need not prove the strided stores apart from the loads.
constexpr ptrdiff_t kChunk = 512;

// The integer parts in int, the products and quotients (which can pass 2^31) in double, where they are exact
// as in the cell step. Every quotient is a weighted mean of two values of the difference range
// [-16383, 49152] (weights >= 0, their sum >= 1), so it lies in that range too and the int conversion
// truncates exactly as the 64-bit one of the cell step. Where a weight sum is 0 the divisor 1 stands in and
// the quotient is discarded. The selects are bit masks so that no conversion is left conditional (which
// would keep the loop from being vectorised).
[[gnu::always_inline]] inline int TruncQuot(double num, int den) noexcept {
    return static_cast<int>(num / static_cast<double>(den > 0 ? den : 1));
}
[[gnu::always_inline]] inline int Select(int useFirst, int first, int second) noexcept {
    const int mask = -useFirst;
    return (first & mask) | (second & ~mask);
}
[[gnu::always_inline]] inline int NonZero(uint16_t v) noexcept {
    return v == 0 ? 1 : v;
}
[[gnu::always_inline]] inline int Abs(int v) noexcept {
    return v < 0 ? -v : v;
}

//   p[-a] p[0] p[+a] and p[-b], p[+b]: FarbDifferenzInterpolationGanzzahl. The halves of non-negative
//   weights are shifts, FloorHalf is the arithmetic shift and Half of a difference a truncating division.
[[gnu::always_inline]] inline uint16_t InterpolationValue(uint16_t pAp, uint16_t pAm, uint16_t pBp, uint16_t pBm,
                                                          uint16_t GAp, uint16_t GAm, uint16_t GBp, uint16_t GBm,
                                                          uint16_t G0) noexcept {
    const int gAp = NonZero(GAp), gAm = NonZero(GAm), gBp = NonZero(GBp), gBm = NonZero(GBm), g0 = G0;
    const int dAp = pAp - kOffset, dAm = pAm - kOffset, dBp = pBp - kOffset, dBm = pBm - kOffset;
    const int uAp = Abs(gAp - g0), uAm = Abs(gAm - g0), sA = uAp + uAm;
    const int qA = TruncQuot(double(dAp) * uAm + double(dAm) * uAp, sA);
    const int eA = Select(sA > 0, qA, (dAp + dAm) >> 1);
    const int uBp = Abs(gBp - g0), uBm = Abs(gBm - g0), sB = uBp + uBm;
    const int qB = TruncQuot(double(dBp) * uBm + double(dBm) * uBp, sB);
    const int eB = Select(sB > 0, qB, (dBp + dBm) >> 1);
    const int cA = (Abs(gAp + gAm - 2 * g0) >> 1) + Abs(gAp - gAm);
    const int cB = (Abs(gBp + gBm - 2 * g0) >> 1) + Abs(gBp - gBm);
    const int s = cA + cB;
    const int q = TruncQuot(double(eA) * cB + double(eB) * cA, s);
    const int v = kOffset + Select(s > 0, q, (eA + eB) / 2);
    return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

[[gnu::always_inline]] inline void InterpolationRow(uint16_t* p, const uint16_t* g, ptrdiff_t n, ptrdiff_t a,
                                                    ptrdiff_t b) noexcept {
    uint16_t out[kChunk];
    for (ptrdiff_t i0 = 0; i0 < n; i0 += kChunk) {
        const ptrdiff_t m = std::min(kChunk, n - i0);
        const ptrdiff_t x0 = 2 * i0;
        const uint16_t *__restrict pAp = p + x0 + a, *__restrict pAm = p + x0 - a;
        const uint16_t *__restrict pBp = p + x0 + b, *__restrict pBm = p + x0 - b;
        const uint16_t *__restrict gAp = g + x0 + a, *__restrict gAm = g + x0 - a;
        const uint16_t *__restrict gBp = g + x0 + b, *__restrict gBm = g + x0 - b;
        const uint16_t* __restrict g0 = g + x0;
        uint16_t* __restrict o = out;
        for (ptrdiff_t i = 0; i < m; ++i) {
            const ptrdiff_t x = 2 * i;
            o[i] = InterpolationValue(pAp[x], pAm[x], pBp[x], pBm[x], gAp[x], gAm[x], gBp[x], gBm[x], g0[x]);
        }
        uint16_t* q = p + x0;
        for (ptrdiff_t i = 0; i < m; ++i)
            q[2 * i] = out[i];
    }
}

void InterpolationBase(uint16_t* p, const uint16_t* g, ptrdiff_t n, ptrdiff_t a, ptrdiff_t b) noexcept {
    InterpolationRow(p, g, n, a, b);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define DLX_HAVE_WIDE_ROWS 1
[[gnu::target("avx2")]] void InterpolationAvx2(uint16_t* p, const uint16_t* g, ptrdiff_t n, ptrdiff_t a,
                                               ptrdiff_t b) noexcept {
    InterpolationRow(p, g, n, a, b);
}
#endif

constexpr DifferenceRows kBase{InterpolationBase};
#ifdef DLX_HAVE_WIDE_ROWS
constexpr DifferenceRows kAvx2{InterpolationAvx2};
#endif

} // namespace

const DifferenceRows& SelectDifferenceRows(bool wide) noexcept {
#ifdef DLX_HAVE_WIDE_ROWS
    if (wide && __builtin_cpu_supports("avx2"))
        return kAvx2;
#endif
    (void)wide;
    return kBase;
}

} // namespace dlx::cdiff
