#include "dravolinex/interpolation/ColourDifferenceRows.h"

#include "dravolinex/foundation/CpuDispatch.h"
#include "dravolinex/interpolation/ColourDifferenceSteps.h"
#include "dravolinex/interpolation/RowKit.h"

#ifdef DLX_CPU_DISPATCH
#include <immintrin.h>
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
#ifdef DLX_CPU_DISPATCH
// The vector operations of the wide kernels (ColourDifferenceVectors.inc), one struct per width, each defined
// inside its target's option region. Blend picks the second value where the mask is set.

DLX_PUSH_TARGET_AVX2
namespace avx2 {
struct V {
    using I = __m256i;
    using F = __m256;
    using M32 = __m256i;
    using M16 = __m256i;
    static constexpr ptrdiff_t kLanes = 16;
    DLX_ROW_STEP static I Load16(const int16_t* s) noexcept { return _mm256_loadu_si256(reinterpret_cast<const I*>(s)); }
    DLX_ROW_STEP static I LoadU16(const uint16_t* s) noexcept { return _mm256_loadu_si256(reinterpret_cast<const I*>(s)); }
    DLX_ROW_STEP static void Store16(uint16_t* t, I v) noexcept { _mm256_storeu_si256(reinterpret_cast<I*>(t), v); }
    DLX_ROW_STEP static I Zero() noexcept { return _mm256_setzero_si256(); }
    DLX_ROW_STEP static I Set16(int v) noexcept { return _mm256_set1_epi16(static_cast<int16_t>(v)); }
    DLX_ROW_STEP static I Set32(int v) noexcept { return _mm256_set1_epi32(v); }
    DLX_ROW_STEP static F SetF(float v) noexcept { return _mm256_set1_ps(v); }
    DLX_ROW_STEP static I Add16(I a, I b) noexcept { return _mm256_add_epi16(a, b); }
    DLX_ROW_STEP static I Sub16(I a, I b) noexcept { return _mm256_sub_epi16(a, b); }
    DLX_ROW_STEP static I Abs16(I a) noexcept { return _mm256_abs_epi16(a); }
    DLX_ROW_STEP static I Max16(I a, I b) noexcept { return _mm256_max_epi16(a, b); }
    DLX_ROW_STEP static I Min16(I a, I b) noexcept { return _mm256_min_epi16(a, b); }
    DLX_ROW_STEP static I Srai16(I a, int n) noexcept { return _mm256_srai_epi16(a, n); }
    DLX_ROW_STEP static I AddsU16(I a, I b) noexcept { return _mm256_adds_epu16(a, b); }
    DLX_ROW_STEP static I SubsU16(I a, I b) noexcept { return _mm256_subs_epu16(a, b); }
    DLX_ROW_STEP static I MinU16(I a, I b) noexcept { return _mm256_min_epu16(a, b); }
    DLX_ROW_STEP static I Add32(I a, I b) noexcept { return _mm256_add_epi32(a, b); }
    DLX_ROW_STEP static I Sub32(I a, I b) noexcept { return _mm256_sub_epi32(a, b); }
    DLX_ROW_STEP static I Abs32(I a) noexcept { return _mm256_abs_epi32(a); }
    DLX_ROW_STEP static I Max32(I a, I b) noexcept { return _mm256_max_epi32(a, b); }
    DLX_ROW_STEP static I MulLo32(I a, I b) noexcept { return _mm256_mullo_epi32(a, b); }
    DLX_ROW_STEP static I Srai32(I a, int n) noexcept { return _mm256_srai_epi32(a, n); }
    DLX_ROW_STEP static I Srli32(I a, int n) noexcept { return _mm256_srli_epi32(a, n); }
    DLX_ROW_STEP static I Slli32(I a, int n) noexcept { return _mm256_slli_epi32(a, n); }
    DLX_ROW_STEP static I And(I a, I b) noexcept { return _mm256_and_si256(a, b); }
    DLX_ROW_STEP static I Or(I a, I b) noexcept { return _mm256_or_si256(a, b); }
    // a0 b0 + a1 b1 of each pair of 16-bit lanes, in its 32-bit lane
    DLX_ROW_STEP static I MulAdd16(I a, I b) noexcept { return _mm256_madd_epi16(a, b); }
    DLX_ROW_STEP static I UnpackLo16(I a, I b) noexcept { return _mm256_unpacklo_epi16(a, b); }
    DLX_ROW_STEP static I UnpackHi16(I a, I b) noexcept { return _mm256_unpackhi_epi16(a, b); }
    DLX_ROW_STEP static I PackUnsigned32(I a, I b) noexcept { return _mm256_packus_epi32(a, b); }
    DLX_ROW_STEP static I PackSigned32(I a, I b) noexcept { return _mm256_packs_epi32(a, b); }
    DLX_ROW_STEP static M32 Positive32(I a) noexcept { return _mm256_cmpgt_epi32(a, Zero()); }
    DLX_ROW_STEP static I Blend32(M32 m, I a, I b) noexcept { return _mm256_blendv_epi8(a, b, m); }
    DLX_ROW_STEP static M16 NotNegative16(I a) noexcept { return _mm256_cmpgt_epi16(a, Set16(-1)); }
    DLX_ROW_STEP static I Blend16(M16 m, I a, I b) noexcept { return _mm256_blendv_epi8(a, b, m); }
    // x, negated where num < 0 (x is 0 where num is)
    DLX_ROW_STEP static I NegateWhereNegative(I x, I num) noexcept { return _mm256_sign_epi32(x, num); }
    DLX_ROW_STEP static F ToFloat(I a) noexcept { return _mm256_cvtepi32_ps(a); }
    DLX_ROW_STEP static F MulF(F a, F b) noexcept { return _mm256_mul_ps(a, b); }
    DLX_ROW_STEP static F DivF(F a, F b) noexcept { return _mm256_div_ps(a, b); }
    DLX_ROW_STEP static I TruncToInt(F a) noexcept { return _mm256_cvttps_epi32(a); }
    // s[0], s[2], ..., s[30] (reads s[0..31])
    DLX_ROW_STEP static I LoadEven(const uint16_t* s) noexcept {
        const I low = _mm256_set1_epi32(0xffff);
        const I a = _mm256_and_si256(LoadU16(s), low), b = _mm256_and_si256(LoadU16(s + 16), low);
        return _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xd8);
    }
    // t[0], t[2], ..., t[30] := v (t[1], t[3], ... written back as read)
    DLX_ROW_STEP static void StoreEven(uint16_t* t, I v) noexcept {
        const I w = _mm256_permute4x64_epi64(v, 0xd8);
        Store16(t, _mm256_blend_epi16(LoadU16(t), _mm256_unpacklo_epi16(w, w), 0x55));
        Store16(t + 16, _mm256_blend_epi16(LoadU16(t + 16), _mm256_unpackhi_epi16(w, w), 0x55));
    }
    // the bitwise or of the 16-bit lanes
    DLX_ROW_STEP static int OrOfLanes16(I v) noexcept {
        __m128i x = _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        x = _mm_or_si128(x, _mm_srli_si128(x, 8));
        x = _mm_or_si128(x, _mm_srli_si128(x, 4));
        const unsigned w = static_cast<unsigned>(_mm_cvtsi128_si32(x));
        return static_cast<int>((w | w >> 16) & 0xffffu);
    }
};
#include "dravolinex/interpolation/ColourDifferenceVectors.inc"
} // namespace avx2
DLX_POP_TARGET

DLX_PUSH_TARGET_AVX512
namespace avx512 {
struct V {
    using I = __m512i;
    using F = __m512;
    using M32 = __mmask16;
    using M16 = __mmask32;
    // (plain vector arithmetic where GCC 12's intrinsics of it warn of their own undefined operand)
    using S32 = int __attribute__((vector_size(64)));
    using U32 = unsigned __attribute__((vector_size(64)));
    static constexpr ptrdiff_t kLanes = 32;
    DLX_ROW_STEP static I Load16(const int16_t* s) noexcept { return _mm512_loadu_si512(s); }
    DLX_ROW_STEP static I LoadU16(const uint16_t* s) noexcept { return _mm512_loadu_si512(s); }
    DLX_ROW_STEP static void Store16(uint16_t* t, I v) noexcept { _mm512_storeu_si512(t, v); }
    DLX_ROW_STEP static I Zero() noexcept { return _mm512_setzero_si512(); }
    DLX_ROW_STEP static I Set16(int v) noexcept { return _mm512_set1_epi16(static_cast<int16_t>(v)); }
    DLX_ROW_STEP static I Set32(int v) noexcept { return _mm512_set1_epi32(v); }
    DLX_ROW_STEP static F SetF(float v) noexcept { return _mm512_set1_ps(v); }
    DLX_ROW_STEP static I Add16(I a, I b) noexcept { return _mm512_add_epi16(a, b); }
    DLX_ROW_STEP static I Sub16(I a, I b) noexcept { return _mm512_sub_epi16(a, b); }
    DLX_ROW_STEP static I Abs16(I a) noexcept { return _mm512_abs_epi16(a); }
    DLX_ROW_STEP static I Max16(I a, I b) noexcept { return _mm512_max_epi16(a, b); }
    DLX_ROW_STEP static I Min16(I a, I b) noexcept { return _mm512_min_epi16(a, b); }
    DLX_ROW_STEP static I Srai16(I a, int n) noexcept { return _mm512_srai_epi16(a, static_cast<unsigned>(n)); }
    DLX_ROW_STEP static I AddsU16(I a, I b) noexcept { return _mm512_adds_epu16(a, b); }
    DLX_ROW_STEP static I SubsU16(I a, I b) noexcept { return _mm512_subs_epu16(a, b); }
    DLX_ROW_STEP static I MinU16(I a, I b) noexcept { return _mm512_min_epu16(a, b); }
    DLX_ROW_STEP static I Add32(I a, I b) noexcept { return _mm512_add_epi32(a, b); }
    DLX_ROW_STEP static I Sub32(I a, I b) noexcept { return _mm512_sub_epi32(a, b); }
    // negated as unsigned: the lanes of a chunk that is not narrow may hold INT_MIN (its result is not used)
    DLX_ROW_STEP static I Abs32(I a) noexcept {
        const S32 v = reinterpret_cast<S32>(a);
        const U32 u = reinterpret_cast<U32>(a);
        return reinterpret_cast<I>(v < 0 ? -u : u);
    }
    DLX_ROW_STEP static I Max32(I a, I b) noexcept {
        const S32 x = reinterpret_cast<S32>(a), y = reinterpret_cast<S32>(b);
        return reinterpret_cast<I>(x > y ? x : y);
    }
    DLX_ROW_STEP static I MulLo32(I a, I b) noexcept { return _mm512_mullo_epi32(a, b); }
    DLX_ROW_STEP static I Srai32(I a, int n) noexcept { return reinterpret_cast<I>(reinterpret_cast<S32>(a) >> n); }
    DLX_ROW_STEP static I Srli32(I a, int n) noexcept { return reinterpret_cast<I>(reinterpret_cast<U32>(a) >> n); }
    DLX_ROW_STEP static I Slli32(I a, int n) noexcept { return reinterpret_cast<I>(reinterpret_cast<U32>(a) << n); }
    DLX_ROW_STEP static I And(I a, I b) noexcept { return _mm512_and_si512(a, b); }
    DLX_ROW_STEP static I Or(I a, I b) noexcept { return _mm512_or_si512(a, b); }
    DLX_ROW_STEP static I MulAdd16(I a, I b) noexcept { return _mm512_madd_epi16(a, b); }
    DLX_ROW_STEP static I UnpackLo16(I a, I b) noexcept { return _mm512_unpacklo_epi16(a, b); }
    DLX_ROW_STEP static I UnpackHi16(I a, I b) noexcept { return _mm512_unpackhi_epi16(a, b); }
    DLX_ROW_STEP static I PackUnsigned32(I a, I b) noexcept { return _mm512_packus_epi32(a, b); }
    DLX_ROW_STEP static I PackSigned32(I a, I b) noexcept { return _mm512_packs_epi32(a, b); }
    DLX_ROW_STEP static M32 Positive32(I a) noexcept { return _mm512_cmpgt_epi32_mask(a, Zero()); }
    DLX_ROW_STEP static I Blend32(M32 m, I a, I b) noexcept { return _mm512_mask_blend_epi32(m, a, b); }
    DLX_ROW_STEP static M16 NotNegative16(I a) noexcept { return _mm512_cmpgt_epi16_mask(a, Set16(-1)); }
    DLX_ROW_STEP static I Blend16(M16 m, I a, I b) noexcept { return _mm512_mask_blend_epi16(m, a, b); }
    DLX_ROW_STEP static I NegateWhereNegative(I x, I num) noexcept {
        return _mm512_mask_sub_epi32(x, _mm512_cmplt_epi32_mask(num, Zero()), Zero(), x);
    }
    DLX_ROW_STEP static F ToFloat(I a) noexcept { return __builtin_convertvector(reinterpret_cast<S32>(a), F); }
    DLX_ROW_STEP static F MulF(F a, F b) noexcept { return _mm512_mul_ps(a, b); }
    DLX_ROW_STEP static F DivF(F a, F b) noexcept { return _mm512_div_ps(a, b); }
    DLX_ROW_STEP static I TruncToInt(F a) noexcept { return reinterpret_cast<I>(__builtin_convertvector(a, S32)); }
    // s[0], s[2], ..., s[62] (reads s[0..63])
    DLX_ROW_STEP static I LoadEven(const uint16_t* s) noexcept {
        return _mm512_permutex2var_epi16(LoadU16(s), LoadU16(kEvenIndex), LoadU16(s + 32));
    }
    // t[0], t[2], ..., t[62] := v (t[1], t[3], ... not touched)
    DLX_ROW_STEP static void StoreEven(uint16_t* t, I v) noexcept {
        _mm512_mask_storeu_epi16(t, 0x55555555u, _mm512_permutexvar_epi16(LoadU16(kSpreadIndex), v));
        _mm512_mask_storeu_epi16(t + 32, 0x55555555u, _mm512_permutexvar_epi16(LoadU16(kSpreadIndex + 32), v));
    }
    // the bitwise or of the 16-bit lanes
    DLX_ROW_STEP static int OrOfLanes16(I v) noexcept {
        // (halves by vector arithmetic: GCC 12's intrinsics of them warn of their own undefined operand)
        using Quads = long long __attribute__((vector_size(64)));
        const Quads q = reinterpret_cast<Quads>(v);
        const __m256i y = _mm256_or_si256(reinterpret_cast<__m256i>(__builtin_shufflevector(q, q, 0, 1, 2, 3)),
                                          reinterpret_cast<__m256i>(__builtin_shufflevector(q, q, 4, 5, 6, 7)));
        __m128i x = _mm_or_si128(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
        x = _mm_or_si128(x, _mm_srli_si128(x, 8));
        x = _mm_or_si128(x, _mm_srli_si128(x, 4));
        const unsigned w = static_cast<unsigned>(_mm_cvtsi128_si32(x));
        return static_cast<int>((w | w >> 16) & 0xffffu);
    }
    // lane k of LoadEven takes sample 2k of its two vectors; StoreEven places v[k] (and v[16 + k]) at sample 2k
    alignas(64) static constexpr uint16_t kEvenIndex[32] = {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20,
                                                            22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42,
                                                            44, 46, 48, 50, 52, 54, 56, 58, 60, 62};
    alignas(64) static constexpr uint16_t kSpreadIndex[64] = {
        0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
        11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19, 20, 20, 21, 21,
        22, 22, 23, 23, 24, 24, 25, 25, 26, 26, 27, 27, 28, 28, 29, 29, 30, 30, 31, 31};
};
#include "dravolinex/interpolation/ColourDifferenceVectors.inc"
} // namespace avx512
DLX_POP_TARGET

constexpr const DifferenceRows* kDifferenceForms[cpu::kTargetCount] = {&kBase, &avx2::kForms, &avx512::kForms};
#else
constexpr const DifferenceRows* kDifferenceForms[cpu::kTargetCount] = {&kBase, nullptr, nullptr};
#endif

#undef DLX_ROW_STEP

} // namespace

const DifferenceRows& DifferenceRowsFor(cpu::Target t) noexcept {
    return cpu::FormOf(kDifferenceForms, t);
}

} // namespace dlx::cdiff
