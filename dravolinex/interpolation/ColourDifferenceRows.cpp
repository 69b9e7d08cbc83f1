#include "dravolinex/interpolation/ColourDifferenceRows.h"

#include "dravolinex/interpolation/ColourDifferenceSteps.h"
#include "dravolinex/interpolation/RowKit.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DLX_HAVE_WIDE_ROWS 1
#endif

namespace dlx::cdiff {
namespace {

#define DLX_ROW_STEP [[gnu::always_inline]] inline

// The integer parts in int, the products and quotients (which can pass 2^31) in double, where they are exact
// as in the cell step. Every quotient is a weighted mean of two values of the difference range
// [-16383, 49152] (weights >= 0, their sum >= 1), so it lies in that range too and the int conversion
// truncates exactly as the 64-bit one of the cell step. Where a weight sum is 0 the divisor 1 stands in and
// the quotient is discarded. The selects are bit masks so that no conversion is left conditional (which
// would keep the loop from being vectorised).
DLX_ROW_STEP int TruncQuot(double num, int den) noexcept {
    return static_cast<int>(num / static_cast<double>(den > 0 ? den : 1));
}
// x wx + y wy over den, truncated. The narrow form (kNarrow) forms the numerator in int and converts it once;
// its callers have checked that it stays below 2^31 in magnitude (see NarrowChunk), where it is the same
// integer as the double one.
template <bool kNarrow> DLX_ROW_STEP int WeightedQuot(int x, int wx, int y, int wy, int den) noexcept {
    if constexpr (kNarrow)
        return TruncQuot(static_cast<double>(x * wx + y * wy), den);
    else
        return TruncQuot(double(x) * wx + double(y) * wy, den);
}
DLX_ROW_STEP int Select(int useFirst, int first, int second) noexcept {
    const int mask = -useFirst;
    return (first & mask) | (second & ~mask);
}
DLX_ROW_STEP int NonZero(int v) noexcept {
    return v == 0 ? 1 : v;
}
DLX_ROW_STEP int Abs(int v) noexcept {
    return v < 0 ? -v : v;
}

// The green side of FarbDifferenzInterpolationGanzzahl at a site, shared by the red and the blue plane: the
// neighbours' green distances u and their sums s along a and b, the direction weights c.
struct GreenWeights {
    int uAp, uAm, sA, uBp, uBm, sB, cA, cB, s;
};
DLX_ROW_STEP GreenWeights WeightsOf(int GAp, int GAm, int GBp, int GBm, int G0) noexcept {
    const int gAp = NonZero(GAp), gAm = NonZero(GAm), gBp = NonZero(GBp), gBm = NonZero(GBm), g0 = G0;
    GreenWeights w;
    w.uAp = Abs(gAp - g0);
    w.uAm = Abs(gAm - g0);
    w.sA = w.uAp + w.uAm;
    w.uBp = Abs(gBp - g0);
    w.uBm = Abs(gBm - g0);
    w.sB = w.uBp + w.uBm;
    w.cA = (Abs(gAp + gAm - 2 * g0) >> 1) + Abs(gAp - gAm);
    w.cB = (Abs(gBp + gBm - 2 * g0) >> 1) + Abs(gBp - gBm);
    w.s = w.cA + w.cB;
    return w;
}

//   p[-a] p[0] p[+a] and p[-b], p[+b]: FarbDifferenzInterpolationGanzzahl. The halves of non-negative
//   weights are shifts, FloorHalf is the arithmetic shift and Half of a difference a truncating division.
//   Narrow (greens below 2^14, differences d = p - kOffset in [-16383, 16384]): u <= 16383, c <= 32766 and
//   the means e lie between the d they weigh, so |d u + d u| <= 2^29 and |e c + e c| <= 2^31 - 2^17.
template <bool kNarrow>
DLX_ROW_STEP int InterpolationValue(const GreenWeights& w, int pAp, int pAm, int pBp, int pBm) noexcept {
    const int dAp = pAp - kOffset, dAm = pAm - kOffset, dBp = pBp - kOffset, dBm = pBm - kOffset;
    const int qA = WeightedQuot<kNarrow>(dAp, w.uAm, dAm, w.uAp, w.sA);
    const int eA = Select(w.sA > 0, qA, (dAp + dAm) >> 1);
    const int qB = WeightedQuot<kNarrow>(dBp, w.uBm, dBm, w.uBp, w.sB);
    const int eB = Select(w.sB > 0, qB, (dBp + dBm) >> 1);
    const int q = WeightedQuot<kNarrow>(eA, w.cB, eB, w.cA, w.s);
    const int v = kOffset + Select(w.s > 0, q, (eA + eB) / 2);
    return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

// Sites per chunk. A chunk's inputs are first copied out of the rows (every second sample) into contiguous
// stack rows of int (so that the vectors of the arithmetic hold 32-bit lanes from the start), and the
// arithmetic runs on whole vectors without per-lane loads; its results wait in a stack
// row too and are then stored every second sample (the sites written are never read by the chunk).
constexpr ptrdiff_t kChunk = 128;

using Chunks = rows::ChunkRows<kChunk>;

// Neighbours of a chunk's sites along a and b, contiguous: ap[i] = p[2 i + a] and so on. Along a = 1 the right
// neighbour of site i is the left one of site i + 1: one row of m + 1 samples serves both (am = row, ap = row + 1).
template <class T, ptrdiff_t kPad> struct AroundOf {
    alignas(32) T row[kChunk + kPad + 1] = {};
    alignas(32) T other[kChunk + kPad] = {};
    alignas(32) T bp[kChunk + kPad] = {};
    alignas(32) T bm[kChunk + kPad] = {};
    const T* ap = other;
    const T* am = row;
    AroundOf() = default;
    AroundOf(const AroundOf&) = delete; // the pointers point into the object itself
    AroundOf& operator=(const AroundOf&) = delete;
    // Returns the bitwise or of the values (taken before any narrowing to T).
    int Load(const uint16_t* p, ptrdiff_t m, ptrdiff_t a, ptrdiff_t b, bool full) noexcept {
        int any;
        if (a == 1) {
            any = Chunks::Load<1>(p - 1, row, m, full);
            am = row;
            ap = row + 1;
        } else {
            any = Chunks::Load(p + a, other, m, full) | Chunks::Load(p - a, row, m, full);
            am = row;
            ap = other;
        }
        return any | Chunks::Load(p + b, bp, m, full) | Chunks::Load(p - b, bm, m, full);
    }
};
using Around = AroundOf<int, 0>;

// A chunk takes the narrow form where its greens lie below 2^14 and its differences below 2^15 (14-bit data):
// the bitwise or of the greens and of the differences read.
DLX_ROW_STEP bool Narrow(int greens, int differences) noexcept {
    return greens < (1 << 14) && differences < (1 << 15);
}

template <bool kNarrow>
DLX_ROW_STEP void InterpolationChunk(const Around& g, const int* __restrict g0, const Around& p, int* __restrict out,
                                     ptrdiff_t m) noexcept {
    for (ptrdiff_t i = 0; i < m; ++i)
        out[i] = InterpolationValue<kNarrow>(WeightsOf(g.ap[i], g.am[i], g.bp[i], g.bm[i], g0[i]), p.ap[i], p.am[i],
                                             p.bp[i], p.bm[i]);
}

template <bool kNarrow>
DLX_ROW_STEP void InterpolationPairChunk(const Around& g, const int* __restrict g0, const Around& p1, const Around& p2,
                                         int* __restrict out1, int* __restrict out2, ptrdiff_t m) noexcept {
    for (ptrdiff_t i = 0; i < m; ++i) {
        const GreenWeights w = WeightsOf(g.ap[i], g.am[i], g.bp[i], g.bm[i], g0[i]);
        out1[i] = InterpolationValue<kNarrow>(w, p1.ap[i], p1.am[i], p1.bp[i], p1.bm[i]);
        out2[i] = InterpolationValue<kNarrow>(w, p2.ap[i], p2.am[i], p2.bp[i], p2.bm[i]);
    }
}

DLX_ROW_STEP void InterpolationRow(uint16_t* p, const uint16_t* g, ptrdiff_t n, ptrdiff_t a, ptrdiff_t b) noexcept {
    Around ga, pa;
    int g0[kChunk], out[kChunk];
    for (ptrdiff_t i0 = 0; i0 < n; i0 += kChunk) {
        const ptrdiff_t m = n - i0 < kChunk ? n - i0 : kChunk;
        const bool full = i0 + kChunk < n;
        uint16_t* q = p + 2 * i0;
        const uint16_t* gq = g + 2 * i0;
        const int greens = ga.Load(gq, m, a, b, full) | Chunks::Load(gq, g0, m, full);
        const int differences = pa.Load(q, m, a, b, full);
        if (Narrow(greens, differences))
            InterpolationChunk<true>(ga, g0, pa, out, m);
        else
            InterpolationChunk<false>(ga, g0, pa, out, m);
        Chunks::Store(out, q, m, full);
    }
}

// Both planes at the same sites, the green side computed once.
DLX_ROW_STEP void InterpolationPairRow(uint16_t* p1, uint16_t* p2, const uint16_t* g, ptrdiff_t n, ptrdiff_t a,
                                       ptrdiff_t b) noexcept {
    Around ga, pa1, pa2;
    int g0[kChunk], out1[kChunk], out2[kChunk];
    for (ptrdiff_t i0 = 0; i0 < n; i0 += kChunk) {
        const ptrdiff_t m = n - i0 < kChunk ? n - i0 : kChunk;
        const bool full = i0 + kChunk < n;
        uint16_t *q1 = p1 + 2 * i0, *q2 = p2 + 2 * i0;
        const uint16_t* gq = g + 2 * i0;
        const int greens = ga.Load(gq, m, a, b, full) | Chunks::Load(gq, g0, m, full);
        const int differences = pa1.Load(q1, m, a, b, full) | pa2.Load(q2, m, a, b, full);
        if (Narrow(greens, differences))
            InterpolationPairChunk<true>(ga, g0, pa1, pa2, out1, out2, m);
        else
            InterpolationPairChunk<false>(ga, g0, pa1, pa2, out1, out2, m);
        Chunks::Store(out1, q1, m, full);
        Chunks::Store(out2, q2, m, full);
    }
}

DLX_ROW_STEP uint16_t StoreInt(int v) noexcept {
    return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

// The sites of an adaptation chunk, deinterleaved.
template <bool kNarrow>
DLX_ROW_STEP void AdaptationChunk(const int* __restrict g0, const int* __restrict gOdd, const int* __restrict gN,
                                  const int* __restrict gS, const int* __restrict s0, const int* __restrict sOdd,
                                  const int* __restrict sN, const int* __restrict sS, int* __restrict r,
                                  ptrdiff_t m) noexcept {
    for (ptrdiff_t i = 0; i < m; ++i) {
        const int c = g0[i], gW = gOdd[i], gE = gOdd[i + 1], gn = gN[i], gs = gS[i];
        const int ch = Abs(gE + gW - 2 * c) >> 1, cv = Abs(gs + gn - 2 * c) >> 1;
        const int eh = Abs((gW - sOdd[i]) + (gE - sOdd[i + 1])) >> 1;
        const int ev = Abs((gn - sN[i]) + (gs - sS[i])) >> 1;
        const int sum = ch + cv;
        const int e = Select(sum > 0, WeightedQuot<kNarrow>(ch, ev, eh, cv, sum), (eh + ev) >> 1);
        const int d = s0[i] - c;
        const int down = d - e, up = d + e;
        const int moved = Select(d >= 0, down >= 0 ? down : 0, up <= 0 ? up : 0);
        r[i] = StoreInt(kOffset + moved);
    }
}

// An adaptation chunk's rows, deinterleaved (kPad: room for whole vectors past the chunk). Load returns the
// bitwise or of the samples.
template <class T, ptrdiff_t kPad> struct AdaptationRows {
    alignas(32) T g0[kChunk + kPad] = {};
    alignas(32) T gOdd[kChunk + kPad + 1] = {};
    alignas(32) T gN[kChunk + kPad] = {};
    alignas(32) T gS[kChunk + kPad] = {};
    alignas(32) T s0[kChunk + kPad] = {};
    alignas(32) T sOdd[kChunk + kPad + 1] = {};
    alignas(32) T sN[kChunk + kPad] = {};
    alignas(32) T sS[kChunk + kPad] = {};
    DLX_ROW_STEP int Load(const uint16_t* sc, const uint16_t* gc, ptrdiff_t m, ptrdiff_t sr, ptrdiff_t gr,
                          bool full) noexcept {
        int any = Chunks::Load(gc, g0, m, full) | Chunks::Load<1>(gc - 1, gOdd, m, full);
        any |= Chunks::Load(gc - gr, gN, m, full) | Chunks::Load(gc + gr, gS, m, full);
        any |= Chunks::Load(sc, s0, m, full) | Chunks::Load<1>(sc - 1, sOdd, m, full);
        return any | Chunks::Load(sc - sr, sN, m, full) | Chunks::Load(sc + sr, sS, m, full);
    }
};

//            s[-sr]
//   s[-1]    s[0]    s[+1]     FarbDifferenzAnpassung at n red or blue sites s[0] with their greens g[0], to
//            s[+sr]            out[0]. Curvatures and errors are non-negative: their halves are shifts.
//                              (Deinterleaved: the left and right neighbours of site i are odd[i], odd[i + 1].)
//                              Narrow (greens and raw samples below 2^14): curvatures and errors below 2^14,
//                              the numerator below 2^29.
DLX_ROW_STEP void AdaptationRow(const uint16_t* __restrict s, const uint16_t* __restrict g, uint16_t* __restrict out,
                                ptrdiff_t n, ptrdiff_t sr, ptrdiff_t gr) noexcept {
    AdaptationRows<int, 0> in;
    int r[kChunk];
    for (ptrdiff_t i0 = 0; i0 < n; i0 += kChunk) {
        const ptrdiff_t m = n - i0 < kChunk ? n - i0 : kChunk;
        const bool full = i0 + kChunk < n;
        if (in.Load(s + 2 * i0, g + 2 * i0, m, sr, gr, full) < (1 << 14))
            AdaptationChunk<true>(in.g0, in.gOdd, in.gN, in.gS, in.s0, in.sOdd, in.sN, in.sS, r, m);
        else
            AdaptationChunk<false>(in.g0, in.gOdd, in.gN, in.gS, in.s0, in.sOdd, in.sN, in.sS, r, m);
        Chunks::Store(r, out + 2 * i0, m, full);
    }
}

// The sites of a curvature-reduction chunk: west, centre, east, south, north, deinterleaved.
template <bool kNarrow>
DLX_ROW_STEP void CurvatureReductionChunk(const int* __restrict w, const int* __restrict c, const int* __restrict e,
                                          const int* __restrict so, const int* __restrict no, int* __restrict r,
                                          ptrdiff_t m) noexcept {
    for (ptrdiff_t i = 0; i < m; ++i) {
        const int x0 = c[i] - kOffset, xE = e[i] - kOffset, xW = w[i] - kOffset;
        const int xS = so[i] - kOffset, xN = no[i] - kOffset;
        const int aE = Abs(xE - x0), aW = Abs(xW - x0), sH = aE + aW;
        const int h = Select(sH > 0, WeightedQuot<kNarrow>(xE, aW, xW, aE, sH), (xE + xW) / 2);
        const int ch = Abs(xE + xW - 2 * x0) >> 1;
        const int aS = Abs(xS - x0), aN = Abs(xN - x0), sV = aS + aN;
        const int v = Select(sV > 0, WeightedQuot<kNarrow>(xS, aN, xN, aS, sV), (xS + xN) / 2);
        const int cv = Abs(xS + xN - 2 * x0) >> 1;
        const int sum = ch + cv;
        r[i] = StoreInt(kOffset + Select(sum > 0, WeightedQuot<kNarrow>(h, cv, v, ch, sum), (h + v) / 2));
    }
}

// A curvature-reduction chunk's rows, deinterleaved: west, centre, east, south, north. Along sh = 2 the
// neighbours are the sites 1 apart of the same row: one row of m + 2 samples from p[-2] holds w, c and e.
template <class T, ptrdiff_t kPad> struct CurvatureReductionRows {
    alignas(32) T row[kChunk + kPad + 2] = {};
    alignas(32) T ce[kChunk + kPad] = {};
    alignas(32) T ee[kChunk + kPad] = {};
    alignas(32) T so[kChunk + kPad] = {};
    alignas(32) T no[kChunk + kPad] = {};
    const T *w = row, *c = ce, *e = ee;
    explicit CurvatureReductionRows(ptrdiff_t sh) noexcept {
        if (sh == 2) {
            c = row + 1;
            e = row + 2;
        }
    }
    CurvatureReductionRows(const CurvatureReductionRows&) = delete; // the pointers point into the object itself
    CurvatureReductionRows& operator=(const CurvatureReductionRows&) = delete;
    DLX_ROW_STEP int Load(const uint16_t* pc, ptrdiff_t m, ptrdiff_t sh, ptrdiff_t sv, bool full) noexcept {
        const int any = sh == 2 ? Chunks::Load<2>(pc - 2, row, m, full)
                                : Chunks::Load(pc, ce, m, full) | Chunks::Load(pc + sh, ee, m, full) |
                                      Chunks::Load(pc - sh, row, m, full);
        return any | Chunks::Load(pc + sv, so, m, full) | Chunks::Load(pc - sv, no, m, full);
    }
};

//            p[-sv]
//   p[-sh]   p[0]    p[+sh]    FarbDifferenzKruemmungsreduktion at n sites to out[0] (p's sites are never
//            p[+sv]            written: out lies on the other parity). Narrow (differences below 2^15, so
//                              x = p - kOffset within 2^14): weights below 2^15, numerators below 2^30.
DLX_ROW_STEP void CurvatureReductionRow(const uint16_t* __restrict p, uint16_t* __restrict out, ptrdiff_t n,
                                        ptrdiff_t sh, ptrdiff_t sv) noexcept {
    CurvatureReductionRows<int, 0> in(sh);
    int r[kChunk];
    for (ptrdiff_t i0 = 0; i0 < n; i0 += kChunk) {
        const ptrdiff_t m = n - i0 < kChunk ? n - i0 : kChunk;
        const bool full = i0 + kChunk < n;
        if (in.Load(p + 2 * i0, m, sh, sv, full) < (1 << 15))
            CurvatureReductionChunk<true>(in.w, in.c, in.e, in.so, in.no, r, m);
        else
            CurvatureReductionChunk<false>(in.w, in.c, in.e, in.so, in.no, r, m);
        Chunks::Store(r, out + 2 * i0, m, full);
    }
}

#ifdef DLX_HAVE_WIDE_ROWS
// The narrow interpolation in AVX2, sixteen sites per step: every weight of the green side fits in 16 bits
// (greens below 2^14: u <= 16383, their sums <= 32766, c <= 32765), every difference d and every mean e in
// [-16384, 16384], so each numerator d u + d u and e c + e c is one vpmaddwd of 16-bit pairs, and d + d or
// e + e one against (1, 1). The quotients are the exact float ones of RowKit (denominators, shared by both
// planes, below 2^17; numerators below 2^30; quotients weighted means below 2^15). 32-bit values hold the
// sites in the unpack order (low: 0-3 and 8-11, high: 4-7 and 12-15), which the final pack undoes; the
// unsigned saturation of that pack is the store's clamp.
constexpr ptrdiff_t kLanes = 16;

// Rows of 16-bit values, padded for whole vectors past a chunk's end; values of 2^15 and more wrap (the chunk
// is then not narrow and these rows unused).
using Around16 = AroundOf<int16_t, kLanes>;

// A weight sum as divisor: itself (1 where it is 0), its raised reciprocal (rows::RaisedReciprocal), and where
// it is positive.
struct Divisor {
    __m256i d, positive;
    __m256 raised;
};
[[gnu::target("avx2"), gnu::always_inline]] inline Divisor DivisorOf(__m256i v) noexcept {
    Divisor r;
    r.positive = _mm256_cmpgt_epi32(v, _mm256_setzero_si256());
    r.d = _mm256_max_epi32(v, _mm256_set1_epi32(1));
    r.raised =
        _mm256_mul_ps(_mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(r.d)), _mm256_set1_ps(1.0f + 0x1p-21f));
    return r;
}
// rows::TruncQuotRaised of |num| (below 2^30 here) with num's sign, on eight lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i QuotOf(__m256i num, const Divisor& d) noexcept {
    const __m256i a = _mm256_abs_epi32(num);
    const __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(a), d.raised));
    const __m256i r = _mm256_sub_epi32(a, _mm256_mullo_epi32(q, d.d));
    return _mm256_sign_epi32(_mm256_add_epi32(q, _mm256_srai_epi32(r, 31)), num);
}

// The shared green side of sixteen sites, as divisors and 16-bit weight pairs per half.
struct GreenSide16 {
    Divisor sA[2], sB[2], s[2];
    __m256i wA[2], wB[2], wC[2]; // (uAm, uAp), (uBm, uBp), (cB, cA)
};
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Half32(__m256i v, int half) noexcept {
    const __m256i zero = _mm256_setzero_si256();
    return half == 0 ? _mm256_unpacklo_epi16(v, zero) : _mm256_unpackhi_epi16(v, zero);
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Pairs(__m256i lowHalves, __m256i highHalves,
                                                                 int half) noexcept {
    return half == 0 ? _mm256_unpacklo_epi16(lowHalves, highHalves) : _mm256_unpackhi_epi16(lowHalves, highHalves);
}
// Richtungsgewicht: half the curvature plus the step.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i DirectionWeight(__m256i p, __m256i m,
                                                                           __m256i twoG0) noexcept {
    const __m256i curvature = _mm256_abs_epi16(_mm256_sub_epi16(_mm256_add_epi16(p, m), twoG0));
    return _mm256_add_epi16(_mm256_srai_epi16(curvature, 1), _mm256_abs_epi16(_mm256_sub_epi16(p, m)));
}
[[gnu::target("avx2"), gnu::always_inline]] inline GreenSide16 GreenSideOf(__m256i GAp, __m256i GAm, __m256i GBp,
                                                                           __m256i GBm, __m256i g0) noexcept {
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i gAp = _mm256_max_epi16(GAp, one), gAm = _mm256_max_epi16(GAm, one); // a 0 counts as 1
    const __m256i gBp = _mm256_max_epi16(GBp, one), gBm = _mm256_max_epi16(GBm, one);
    const __m256i uAp = _mm256_abs_epi16(_mm256_sub_epi16(gAp, g0)), uAm = _mm256_abs_epi16(_mm256_sub_epi16(gAm, g0));
    const __m256i uBp = _mm256_abs_epi16(_mm256_sub_epi16(gBp, g0)), uBm = _mm256_abs_epi16(_mm256_sub_epi16(gBm, g0));
    const __m256i twoG0 = _mm256_add_epi16(g0, g0);
    const __m256i cA = DirectionWeight(gAp, gAm, twoG0), cB = DirectionWeight(gBp, gBm, twoG0);
    const __m256i sA = _mm256_add_epi16(uAp, uAm), sB = _mm256_add_epi16(uBp, uBm);
    GreenSide16 w;
    for (int h = 0; h < 2; ++h) {
        w.sA[h] = DivisorOf(Half32(sA, h));
        w.sB[h] = DivisorOf(Half32(sB, h));
        w.s[h] = DivisorOf(_mm256_add_epi32(Half32(cA, h), Half32(cB, h)));
        w.wA[h] = Pairs(uAm, uAp, h);
        w.wB[h] = Pairs(uBm, uBp, h);
        w.wC[h] = Pairs(cB, cA, h);
    }
    return w;
}
// The sixteen interpolated differences of one plane.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i PlaneValues16(const GreenSide16& w, __m256i pAp, __m256i pAm,
                                                                         __m256i pBp, __m256i pBm) noexcept {
    const __m256i offset16 = _mm256_set1_epi16(kOffset), ones = _mm256_set1_epi16(1);
    const __m256i dAp = _mm256_sub_epi16(pAp, offset16), dAm = _mm256_sub_epi16(pAm, offset16);
    const __m256i dBp = _mm256_sub_epi16(pBp, offset16), dBm = _mm256_sub_epi16(pBm, offset16);
    __m256i v[2];
    for (int h = 0; h < 2; ++h) {
        const __m256i pairA = Pairs(dAp, dAm, h), pairB = Pairs(dBp, dBm, h);
        const __m256i eA = _mm256_blendv_epi8(_mm256_srai_epi32(_mm256_madd_epi16(pairA, ones), 1),
                                              QuotOf(_mm256_madd_epi16(pairA, w.wA[h]), w.sA[h]), w.sA[h].positive);
        const __m256i eB = _mm256_blendv_epi8(_mm256_srai_epi32(_mm256_madd_epi16(pairB, ones), 1),
                                              QuotOf(_mm256_madd_epi16(pairB, w.wB[h]), w.sB[h]), w.sB[h].positive);
        const __m256i pairE =
            _mm256_or_si256(_mm256_and_si256(eA, _mm256_set1_epi32(0xffff)), _mm256_slli_epi32(eB, 16));
        const __m256i sumE = _mm256_madd_epi16(pairE, ones);
        const __m256i halfE = _mm256_srai_epi32(_mm256_add_epi32(sumE, _mm256_srli_epi32(sumE, 31)), 1);
        const __m256i q = QuotOf(_mm256_madd_epi16(pairE, w.wC[h]), w.s[h]);
        v[h] = _mm256_add_epi32(_mm256_blendv_epi8(halfE, q, w.s[h].positive), _mm256_set1_epi32(kOffset));
    }
    return _mm256_packus_epi32(v[0], v[1]);
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Load16(const int16_t* s) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
}
template <bool kPair>
[[gnu::target("avx2")]] void NarrowChunkAvx2(const Around16& g, const int16_t* __restrict g0, const Around16& p1,
                                             const Around16& p2, uint16_t* __restrict out1, uint16_t* __restrict out2,
                                             ptrdiff_t m) noexcept {
    for (ptrdiff_t i = 0; i < m; i += kLanes) {
        const GreenSide16 w =
            GreenSideOf(Load16(g.ap + i), Load16(g.am + i), Load16(g.bp + i), Load16(g.bm + i), Load16(g0 + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out1 + i), PlaneValues16(w, Load16(p1.ap + i), Load16(p1.am + i),
                                                                                Load16(p1.bp + i), Load16(p1.bm + i)));
        if constexpr (kPair)
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(out2 + i),
                PlaneValues16(w, Load16(p2.ap + i), Load16(p2.am + i), Load16(p2.bp + i), Load16(p2.bm + i)));
    }
}

// Two 32-bit values as one 16-bit pair (low, high) per lane: both lie within the int16 range.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Pack16(__m256i low, __m256i high) noexcept {
    return _mm256_or_si256(_mm256_and_si256(low, _mm256_set1_epi32(0xffff)), _mm256_slli_epi32(high, 16));
}
// v / 2 truncated toward zero, and x ? q : that, for the fallbacks of weighted means.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i HalfTowardZero(__m256i v) noexcept {
    return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_srli_epi32(v, 31)), 1);
}

// FarbDifferenzAnpassung of sixteen sites, 14-bit data: curvatures, errors and their sum below 2^15, the
// differences d and the means e within 2^14, so everything but the quotient runs in 16-bit lanes.
[[gnu::target("avx2")]] void AdaptationKernelAvx2(const int16_t* __restrict g0, const int16_t* __restrict gOdd,
                                                  const int16_t* __restrict gN, const int16_t* __restrict gS,
                                                  const int16_t* __restrict s0, const int16_t* __restrict sOdd,
                                                  const int16_t* __restrict sN, const int16_t* __restrict sS,
                                                  uint16_t* __restrict r, ptrdiff_t m) noexcept {
    const __m256i ones = _mm256_set1_epi16(1), zero = _mm256_setzero_si256();
    for (ptrdiff_t i = 0; i < m; i += kLanes) {
        const __m256i c = Load16(g0 + i), gW = Load16(gOdd + i), gE = Load16(gOdd + i + 1);
        const __m256i gn = Load16(gN + i), gs = Load16(gS + i);
        const __m256i twoC = _mm256_add_epi16(c, c);
        const __m256i ch = _mm256_srai_epi16(_mm256_abs_epi16(_mm256_sub_epi16(_mm256_add_epi16(gE, gW), twoC)), 1);
        const __m256i cv = _mm256_srai_epi16(_mm256_abs_epi16(_mm256_sub_epi16(_mm256_add_epi16(gs, gn), twoC)), 1);
        const __m256i eh =
            _mm256_srai_epi16(_mm256_abs_epi16(_mm256_add_epi16(_mm256_sub_epi16(gW, Load16(sOdd + i)),
                                                                _mm256_sub_epi16(gE, Load16(sOdd + i + 1)))),
                              1);
        const __m256i ev = _mm256_srai_epi16(_mm256_abs_epi16(_mm256_add_epi16(_mm256_sub_epi16(gn, Load16(sN + i)),
                                                                               _mm256_sub_epi16(gs, Load16(sS + i)))),
                                             1);
        const __m256i sum = _mm256_add_epi16(ch, cv);
        __m256i e32[2];
        for (int h = 0; h < 2; ++h) {
            const Divisor den = DivisorOf(Half32(sum, h));
            const __m256i q = QuotOf(_mm256_madd_epi16(Pairs(ch, eh, h), Pairs(ev, cv, h)), den);
            const __m256i fallback = _mm256_srai_epi32(_mm256_madd_epi16(Pairs(eh, ev, h), ones), 1);
            e32[h] = _mm256_blendv_epi8(fallback, q, den.positive);
        }
        const __m256i e = _mm256_packs_epi32(e32[0], e32[1]);
        const __m256i d = _mm256_sub_epi16(Load16(s0 + i), c);
        const __m256i down = _mm256_max_epi16(_mm256_sub_epi16(d, e), zero);
        const __m256i up = _mm256_min_epi16(_mm256_add_epi16(d, e), zero);
        const __m256i moved = _mm256_blendv_epi8(up, down, _mm256_cmpgt_epi16(d, _mm256_set1_epi16(-1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + i), _mm256_add_epi16(moved, _mm256_set1_epi16(kOffset)));
    }
}
[[gnu::target("avx2")]] void AdaptationRowAvx2(const uint16_t* __restrict s, const uint16_t* __restrict g,
                                               uint16_t* __restrict out, ptrdiff_t n, ptrdiff_t sr,
                                               ptrdiff_t gr) noexcept {
    AdaptationRows<int16_t, kLanes> in;
    alignas(32) uint16_t r[kChunk + kLanes];
    for (ptrdiff_t i0 = 0; i0 < n; i0 += kChunk) {
        const ptrdiff_t m = n - i0 < kChunk ? n - i0 : kChunk;
        const bool full = i0 + kChunk < n;
        if (in.Load(s + 2 * i0, g + 2 * i0, m, sr, gr, full) < (1 << 14)) {
            AdaptationKernelAvx2(in.g0, in.gOdd, in.gN, in.gS, in.s0, in.sOdd, in.sN, in.sS, r, m);
            Chunks::Store(r, out + 2 * i0, m, full);
        } else {
            AdaptationRow(s + 2 * i0, g + 2 * i0, out + 2 * i0, m, sr, gr);
        }
    }
}

// One direction of the curvature reduction in one half: the mean of the two neighbours xp, xm weighted by the
// other's distance to the centre (ap, am), and the halved curvature.
[[gnu::target("avx2"), gnu::always_inline]] inline void ReducedDirection(__m256i xp, __m256i xm, __m256i ap, __m256i am,
                                                                         __m256i twoX0, int h, __m256i& mean,
                                                                         __m256i& curvature) noexcept {
    const __m256i pair = Pairs(xp, xm, h);
    const __m256i sum = _mm256_madd_epi16(pair, _mm256_set1_epi16(1));
    const Divisor den = DivisorOf(_mm256_add_epi32(Half32(ap, h), Half32(am, h)));
    mean =
        _mm256_blendv_epi8(HalfTowardZero(sum), QuotOf(_mm256_madd_epi16(pair, Pairs(am, ap, h)), den), den.positive);
    curvature = _mm256_srai_epi32(_mm256_abs_epi32(_mm256_sub_epi32(sum, twoX0)), 1);
}

// FarbDifferenzKruemmungsreduktion of sixteen sites, differences below 2^15: x = p - kOffset and the means h,
// v within 2^14, the weights a and the halved curvatures below 2^15, so every numerator is one vpmaddwd.
[[gnu::target("avx2")]] void CurvatureReductionKernelAvx2(const int16_t* __restrict w, const int16_t* __restrict c,
                                                          const int16_t* __restrict e, const int16_t* __restrict so,
                                                          const int16_t* __restrict no, uint16_t* __restrict r,
                                                          ptrdiff_t m) noexcept {
    const __m256i offset16 = _mm256_set1_epi16(kOffset), ones = _mm256_set1_epi16(1);
    for (ptrdiff_t i = 0; i < m; i += kLanes) {
        const __m256i x0 = _mm256_sub_epi16(Load16(c + i), offset16), xE = _mm256_sub_epi16(Load16(e + i), offset16);
        const __m256i xW = _mm256_sub_epi16(Load16(w + i), offset16), xS = _mm256_sub_epi16(Load16(so + i), offset16);
        const __m256i xN = _mm256_sub_epi16(Load16(no + i), offset16);
        const __m256i aE = _mm256_abs_epi16(_mm256_sub_epi16(xE, x0)), aW = _mm256_abs_epi16(_mm256_sub_epi16(xW, x0));
        const __m256i aS = _mm256_abs_epi16(_mm256_sub_epi16(xS, x0)), aN = _mm256_abs_epi16(_mm256_sub_epi16(xN, x0));
        __m256i v32[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i twoX0 = _mm256_madd_epi16(Pairs(x0, x0, h), ones);
            __m256i hMean, ch, vMean, cv;
            ReducedDirection(xE, xW, aE, aW, twoX0, h, hMean, ch);
            ReducedDirection(xS, xN, aS, aN, twoX0, h, vMean, cv);
            const __m256i means = Pack16(hMean, vMean);
            const Divisor den = DivisorOf(_mm256_add_epi32(ch, cv));
            const __m256i q = QuotOf(_mm256_madd_epi16(means, Pack16(cv, ch)), den);
            v32[h] =
                _mm256_add_epi32(_mm256_blendv_epi8(HalfTowardZero(_mm256_madd_epi16(means, ones)), q, den.positive),
                                 _mm256_set1_epi32(kOffset));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + i), _mm256_packus_epi32(v32[0], v32[1]));
    }
}
[[gnu::target("avx2")]] void CurvatureReductionRowAvx2(const uint16_t* __restrict p, uint16_t* __restrict out,
                                                       ptrdiff_t n, ptrdiff_t sh, ptrdiff_t sv) noexcept {
    CurvatureReductionRows<int16_t, kLanes> in(sh);
    alignas(32) uint16_t r[kChunk + kLanes];
    for (ptrdiff_t i0 = 0; i0 < n; i0 += kChunk) {
        const ptrdiff_t m = n - i0 < kChunk ? n - i0 : kChunk;
        const bool full = i0 + kChunk < n;
        if (in.Load(p + 2 * i0, m, sh, sv, full) < (1 << 15)) {
            CurvatureReductionKernelAvx2(in.w, in.c, in.e, in.so, in.no, r, m);
            Chunks::Store(r, out + 2 * i0, m, full);
        } else {
            CurvatureReductionRow(p + 2 * i0, out + 2 * i0, m, sh, sv);
        }
    }
}

// The AVX2 rows: narrow chunks through the kernel above, the others through the generic chunks.
template <bool kPair>
[[gnu::target("avx2")]] void InterpolationRowsAvx2(uint16_t* p1, uint16_t* p2, const uint16_t* g, ptrdiff_t n,
                                                   ptrdiff_t a, ptrdiff_t b) noexcept {
    Around16 g16, p16, q16;
    alignas(32) int16_t g0[kChunk + kLanes] = {};
    alignas(32) uint16_t out1[kChunk + kLanes], out2[kChunk + kLanes];
    for (ptrdiff_t i0 = 0; i0 < n; i0 += kChunk) {
        const ptrdiff_t m = n - i0 < kChunk ? n - i0 : kChunk;
        const bool full = i0 + kChunk < n;
        uint16_t *r1 = p1 + 2 * i0, *r2 = kPair ? p2 + 2 * i0 : nullptr;
        const uint16_t* gq = g + 2 * i0;
        const int greens = g16.Load(gq, m, a, b, full) | Chunks::Load(gq, g0, m, full);
        const int differences = p16.Load(r1, m, a, b, full) | (kPair ? q16.Load(r2, m, a, b, full) : 0);
        if (Narrow(greens, differences)) {
            NarrowChunkAvx2<kPair>(g16, g0, p16, q16, out1, out2, m);
            Chunks::Store(out1, r1, m, full);
            if constexpr (kPair)
                Chunks::Store(out2, r2, m, full);
        } else if constexpr (kPair) {
            InterpolationPairRow(r1, r2, gq, m, a, b);
        } else {
            InterpolationRow(r1, gq, m, a, b);
        }
    }
}
#endif

//   FarbAddition at m consecutive positions.
DLX_ROW_STEP void AdditionRow(uint16_t* __restrict p, const uint16_t* __restrict g, ptrdiff_t m, int hi) noexcept {
    for (ptrdiff_t i = 0; i < m; ++i) {
        const int v = int(p[i]) - kOffset + int(g[i]);
        p[i] = static_cast<uint16_t>(v < 0 ? 0 : (v > hi ? hi : v));
    }
}

void AdditionBase(uint16_t* __restrict p, const uint16_t* __restrict g, ptrdiff_t m, int hi) noexcept {
    AdditionRow(p, g, m, hi);
}
void AdaptationBase(const uint16_t* __restrict s, const uint16_t* __restrict g, uint16_t* __restrict out, ptrdiff_t n,
                    ptrdiff_t sr, ptrdiff_t gr) noexcept {
    AdaptationRow(s, g, out, n, sr, gr);
}
void CurvatureReductionBase(const uint16_t* __restrict p, uint16_t* __restrict out, ptrdiff_t n, ptrdiff_t sh,
                            ptrdiff_t sv) noexcept {
    CurvatureReductionRow(p, out, n, sh, sv);
}
void InterpolationBase(uint16_t* p, const uint16_t* g, ptrdiff_t n, ptrdiff_t a, ptrdiff_t b) noexcept {
    InterpolationRow(p, g, n, a, b);
}
void InterpolationPairBase(uint16_t* p1, uint16_t* p2, const uint16_t* g, ptrdiff_t n, ptrdiff_t a,
                           ptrdiff_t b) noexcept {
    InterpolationPairRow(p1, p2, g, n, a, b);
}
constexpr DifferenceRows kBase{InterpolationBase, InterpolationPairBase, AdaptationBase, CurvatureReductionBase,
                               AdditionBase};
#ifdef DLX_HAVE_WIDE_ROWS
// FarbAddition in saturating 16-bit lanes where 0 <= hi <= 49152: a sum p + g that saturates at 65535 stands
// for a value of at least 49152, clamped to hi either way, and the saturating subtraction is the clamp at 0.
[[gnu::target("avx2")]] void AdditionAvx2(uint16_t* __restrict p, const uint16_t* __restrict g, ptrdiff_t m,
                                          int hi) noexcept {
    ptrdiff_t i = 0;
    if (hi >= 0 && hi <= 49152) {
        const __m256i offset = _mm256_set1_epi16(kOffset), limit = _mm256_set1_epi16(static_cast<int16_t>(hi));
        for (; i + kLanes <= m; i += kLanes) {
            __m256i* q = reinterpret_cast<__m256i*>(p + i);
            const __m256i sum =
                _mm256_adds_epu16(_mm256_loadu_si256(q), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + i)));
            _mm256_storeu_si256(q, _mm256_min_epu16(_mm256_subs_epu16(sum, offset), limit));
        }
    }
    AdditionRow(p + i, g + i, m - i, hi);
}
[[gnu::target("avx2")]] void InterpolationAvx2(uint16_t* p, const uint16_t* g, ptrdiff_t n, ptrdiff_t a,
                                               ptrdiff_t b) noexcept {
    InterpolationRowsAvx2<false>(p, nullptr, g, n, a, b);
}
[[gnu::target("avx2")]] void InterpolationPairAvx2(uint16_t* p1, uint16_t* p2, const uint16_t* g, ptrdiff_t n,
                                                   ptrdiff_t a, ptrdiff_t b) noexcept {
    InterpolationRowsAvx2<true>(p1, p2, g, n, a, b);
}
constexpr DifferenceRows kAvx2{InterpolationAvx2, InterpolationPairAvx2, AdaptationRowAvx2, CurvatureReductionRowAvx2,
                               AdditionAvx2};
#endif

#undef DLX_ROW_STEP

} // namespace

const DifferenceRows& SelectDifferenceRows(bool wide) noexcept {
#ifdef DLX_HAVE_WIDE_ROWS
    return rows::SelectForms(wide, kBase, &kAvx2);
#else
    return rows::SelectForms<DifferenceRows>(wide, kBase, nullptr);
#endif
}

} // namespace dlx::cdiff
