#include "dravolinex/interpolation/HueRows.h"

#include "dravolinex/foundation/CpuDispatch.h"

#include "dravolinex/interpolation/HueSteps.h"
#include "dravolinex/interpolation/RowKit.h"

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef DLX_CPU_DISPATCH
#include <immintrin.h>
#endif

namespace dlx::hue {
namespace {

// Branches become selects: both arms are computed, every conversion unconditionally (a conditional one would
// keep the loop from being vectorised), divisors that an unused arm could make 0 replaced by 1.
#define DLX_ROW_STEP [[gnu::always_inline]] inline

DLX_ROW_STEP int Select(int useFirst, int first, int second) noexcept {
    const int mask = -useFirst;
    return (first & mask) | (second & ~mask);
}
DLX_ROW_STEP float SelectFloat(int useFirst, float first, float second) noexcept {
    return std::bit_cast<float>(Select(useFirst, std::bit_cast<int>(first), std::bit_cast<int>(second)));
}
DLX_ROW_STEP int Abs(int v) noexcept {
    return v < 0 ? -v : v;
}
// For lo <= hi (as the callers guarantee) the same as v < lo ? lo : (v > hi ? hi : v), in two instructions.
DLX_ROW_STEP int ClampInt(int v, int lo, int hi) noexcept {
    return std::min(std::max(v, lo), hi);
}
DLX_ROW_STEP float F(int v) noexcept {
    return static_cast<float>(v);
}
DLX_ROW_STEP double D(int v) noexcept {
    return static_cast<double>(v);
}
// InverseOf(lut, i) for i < 2^24 (see the header).
DLX_ROW_STEP float Inv(int i) noexcept {
    return 1.0f / F(i > 0 ? i : 1);
}
// Trunc(v) clamped into [lo, hi] with 0 <= lo <= hi <= 65535: outside (-2, 70000) both give lo or hi, inside
// the conversion is exact. (v is never NaN: all operands are finite and far below the float range.)
DLX_ROW_STEP int TruncClamp(float v, int lo, int hi) noexcept {
    const float c = v < -2.0f ? -2.0f : (v > 70000.0f ? 70000.0f : v);
    return ClampInt(static_cast<int>(c), lo, hi);
}
// Integer quotient of integers (|num| < 2^53, den != 0 where it counts) truncated toward zero, exact in double
// as argued in ColourDifferenceSteps.h, bounded first: it may leave the int range where its result is
// discarded. (den | (den == 0) rather than a select: the compiler turns num / (den != 0 ? den : 1) into a
// conditional division, which it cannot vectorise.)
DLX_ROW_STEP double SafeDivisor(int den) noexcept {
    return static_cast<double>(den | static_cast<int>(den == 0));
}
DLX_ROW_STEP int TruncQuotBounded(double num, int den) noexcept {
    const double q = num / SafeDivisor(den);
    return static_cast<int>(q < -1048576.0 ? -1048576.0 : (q > 1048576.0 ? 1048576.0 : q));
}

struct Estimate {
    int e, w;
};

//        Xb  Gb
//     G0         FarbKorrelation4_0 for one guide: the ratio estimate where G0 lies below (or at or above)
//        Xa  Ga  both neighbours' guides, else the linear one (its weight: PairWeight).
//                rXa, rXb: Xa Inv(Ga), Xb Inv(Gb) (the first products of the ratio estimate, in its order).
// Narrow (kNarrow: all samples and hi below 2^14) the linear quotient's numerator stays below 2^28 in
// magnitude and is divided in single precision, and the ratio estimate needs no bound before its conversion:
// between the guides its weights are taken as 0 (it is 0 then), elsewhere it lies in [0, 2^28) (below:
// at most max(Xa, Xb) within six roundings, as G0 lies below Ga and Gb; at or above: at most
// max(Xa Inv(Ga), Xb Inv(Gb)) G0 < 2^14 2^14 within as many), so that Trunc and the clamp of the step
// become the conversion and an integer clamp.
template <bool kNarrow>
DLX_ROW_STEP int OneGuide(int Xa, int Xb, int G0, int Ga, int Gb, float rXa, float rXb, int lo, int hi) noexcept {
    // below: G0 < Gb and G0 < Ga; above: G0 >= Gb and G0 > Ga. In either case the weights Gb - G0, Ga - G0
    // (below) or G0 - Gb, G0 - Ga (above) are the distances |G0 - Gb|, |G0 - Ga|.
    const int below = static_cast<int>(G0 < std::min(Ga, Gb));
    const int above = static_cast<int>(G0 > std::max(Ga, Gb - 1));
    const int ratioCase = below | above;
    const int wa = Abs(G0 - Gb) & -ratioCase, wb = Abs(G0 - Ga) & -ratioCase;
    // Between the guides (the only case it counts) the linear quotient lies within Xa - Xb. Elsewhere it is
    // bounded before the conversion, or (narrow) some integer: the numerator below 2^28 times a reciprocal of
    // at most 1 stays inside the int range whichever divisor it belongs to.
    float ratio;
    int step;
    if constexpr (kNarrow) {
        // One reciprocal serves the arm taken: of wa + wb (at least 1) in the ratio case, else of |Ga - Gb|.
        // Between the guides G0 - Gb and Ga - Gb have the same sign: the step is (Xa - Xb) |G0 - Gb| / |Ga - Gb|.
        const int den = Ga - Gb, absDen = Abs(den) | static_cast<int>(den == 0);
        const float inv = 1.0f / F(Select(ratioCase, wa + wb, absDen));
        ratio = ((rXa * F(wa)) + rXb * F(wb)) * F(G0) * inv;
        const int quot = rows::TruncQuotNonNegative(Abs(Xa - Xb) * Abs(G0 - Gb), absDen, inv);
        step = Xa < Xb ? -quot : quot;
    } else {
        ratio = ((rXa * F(wa)) + rXb * F(wb)) * F(G0) * Inv(wa + wb);
        step = TruncQuotBounded(D(Xa - Xb) * D(G0 - Gb), Ga - Gb);
    }
    // (samples are not negative: the halving shifts)
    const int linear = Select(Ga == Gb, (Xa + Xb) >> 1, Xb + step);
    int e;
    if constexpr (kNarrow)
        e = ClampInt(Select(ratioCase, static_cast<int>(ratio), linear), lo, hi);
    else
        e = Select(ratioCase, TruncClamp(ratio, lo, hi), ClampInt(linear, lo, hi));
    return e;
}
// The weight of an estimate e of the pair Xa, Xb.
DLX_ROW_STEP int PairWeight(int Xa, int Xb, int e) noexcept {
    return Abs(Xa - Xb) + Abs(Xa + Xb - 2 * e);
}

// GewichteteMittelung of two clamped estimates (0 <= e <= 65535, weights below 2^18). The numerator is exact,
// then rounded once: in double, or narrow (estimates below 2^14, weights below 3 2^14) in int, where the
// quotient lies in [0, max(e)] within two roundings (and is 0 for a zero sum) and converts without a bound.
template <bool kNarrow> DLX_ROW_STEP int Mean(Estimate a, Estimate b) noexcept {
    const int sum = a.w + b.w;
    int q;
    if constexpr (kNarrow)
        q = static_cast<int>(F(b.w * a.e + a.w * b.e) * Inv(sum));
    else
        q = TruncClamp(static_cast<float>(D(b.w) * D(a.e) + D(a.w) * D(b.e)) * Inv(sum), 0, 65535);
    return Select(sum > 0, q, (a.e + b.e) >> 1);
}

// K v / s for 0 <= v <= s, v < 2^16 (so K v < 2^31 - 2^7 and the quotient is at most K), 0 for s = 0 (then v is
// 0 and the quotient by 1 is 0); den is s, or 1 for s = 0, raised rows::RaisedReciprocal(den), both shared by
// the two hues of a sum.
DLX_ROW_STEP uint32_t HueOf(int v, int den, float raised) noexcept {
    return static_cast<uint32_t>(rows::TruncQuotRaised(v * kFarbtonSkala, den, raised));
}

// Sites per chunk. The inputs of a chunk are copied out of the rows (every second sample) into contiguous
// stack rows first, so that the arithmetic runs on whole vectors without per-lane loads; neighbouring sites
// share their diagonal neighbours, whose colour-to-guide ratios are computed once.
constexpr ptrdiff_t kChunk = 128;

using Chunks = rows::ChunkRows<kChunk>;

// s[0] = a, s[1] = b (both below 2^16): a site's horizontal and vertical value are neighbours in the plane,
// one 32-bit word on a little-endian machine, stored straight from the loop.
DLX_ROW_STEP void StorePair(uint16_t* s, uint32_t a, uint32_t b) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        const uint32_t word = a | b << 16;
        std::memcpy(s, &word, sizeof word);
    } else {
        s[0] = static_cast<uint16_t>(a);
        s[1] = static_cast<uint16_t>(b);
    }
}

// A chunk's results every second sample of out, the samples beside them taken from carry (see HueRows.h) or kept.
DLX_ROW_STEP void StoreResults(const int* __restrict r, uint16_t* __restrict out, const uint16_t* __restrict carry,
                               bool carryFirst, ptrdiff_t m, bool full) noexcept {
    if (carry == nullptr) {
        Chunks::Store(r, out, m, full);
    } else if (carryFirst) {
        for (ptrdiff_t i = 0; i < m; ++i)
            StorePair(out - 1 + 2 * i, carry[2 * i], static_cast<uint32_t>(r[i]));
    } else {
        for (ptrdiff_t i = 0; i < m; ++i)
            StorePair(out + 2 * i, static_cast<uint32_t>(r[i]), carry[2 * i]);
    }
}

// The diagonal estimates of one guide (the site's green g0, the guides above gu and below gd; rd, ru the
// ratios of the colours below and above over them) combined, to k.
template <bool kNarrow>
DLX_ROW_STEP void GuideLoop(const int* __restrict xd, const int* __restrict xu, const int* __restrict g0,
                            const int* __restrict gd, const int* __restrict gu, const float* __restrict rd,
                            const float* __restrict ru, int* __restrict k, ptrdiff_t m, int lo, int hi) noexcept {
    // (The unsigned clamp to 16 bits of the step that stores an estimate, Hue16, changes nothing.)
    // The estimates first, then their weights and means: two loops with shorter chains of dependent
    // instructions, so that more iterations are in flight at a time.
    int ea[kChunk], eb[kChunk];
    for (ptrdiff_t i = 0; i < m; ++i) {
        const int G0 = g0[i];
        ea[i] = OneGuide<kNarrow>(xd[i], xu[i + 1], G0, gd[i], gu[i + 1], rd[i], ru[i + 1], lo, hi);
        eb[i] = OneGuide<kNarrow>(xd[i + 1], xu[i], G0, gd[i + 1], gu[i], rd[i + 1], ru[i], lo, hi);
    }
    for (ptrdiff_t i = 0; i < m; ++i) {
        const int a = ea[i], b = eb[i];
        k[i] =
            Mean<kNarrow>(Estimate{a, PairWeight(xd[i], xu[i + 1], a)}, Estimate{b, PairWeight(xd[i + 1], xu[i], b)});
    }
}
// t[i] = s[2 i], u[i] = s[2 i + 1] for i < m: on a little-endian machine each pair read as one 32-bit word.
// Returns the or of the samples.
DLX_ROW_STEP int DeinterleaveBoth(const uint16_t* __restrict s, int* __restrict t, int* __restrict u,
                                  ptrdiff_t m) noexcept {
    uint32_t any = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (ptrdiff_t i = 0; i < m; ++i) {
            uint32_t pair;
            std::memcpy(&pair, s + 2 * i, sizeof pair);
            t[i] = static_cast<int>(pair & 0xffffu);
            u[i] = static_cast<int>(pair >> 16);
            any |= pair;
        }
    } else {
        for (ptrdiff_t i = 0; i < m; ++i) {
            t[i] = s[2 * i];
            u[i] = s[2 * i + 1];
            any |= static_cast<uint32_t>(s[2 * i] | s[2 * i + 1]);
        }
    }
    return static_cast<int>((any & 0xffffu) | (any >> 16));
}

// Every sample of a chunk (the or of them all) and the upper limit below 2^14: 14-bit data.
DLX_ROW_STEP bool Narrow(int any, int hi) noexcept {
    return (any | hi) < (1 << 14);
}

//   Xb2     Xb1      FarbtonAufRotBerechnung (D013) at a red site, FarbtonAufBlauBerechnung at a blue one: both
//       x0           diagonals through the horizontal and the vertical green W0 of the site, their estimates
//   Xa1     Xa2      of the other colour combined per green, then the hues K c / s and K k / s, s = c + k + W0.
// Site i of a chunk (column 2i) has its raw diagonals at columns 2i -+ 1 of the rows above and below (up[i],
// up[i + 1], down[i], down[i + 1]); of the W0 rows above and below, the horizontal greens lie at columns
// 2i -+ 1, the vertical ones (of the site right of it) at 2i and 2i + 2.
template <bool kBlue>
DLX_ROW_STEP void RawHueRow(const uint16_t* __restrict x, const uint16_t* __restrict w0, uint16_t* __restrict w1,
                            uint16_t* __restrict w2, ptrdiff_t n, ptrdiff_t rc, ptrdiff_t oc, int lo, int hi) noexcept {
    int xc[kChunk], xu[kChunk + 1], xd[kChunk + 1], h0[kChunk], v0[kChunk];
    int hu[kChunk + 1], vu[kChunk + 1], hd[kChunk + 1], vd[kChunk + 1];
    float rhu[kChunk + 1], rvu[kChunk + 1], rhd[kChunk + 1], rvd[kChunk + 1];
    int kh[kChunk], kv[kChunk];
    for (ptrdiff_t i0 = 0; i0 < n; i0 += kChunk) {
        const ptrdiff_t m = n - i0 < kChunk ? n - i0 : kChunk;
        const bool full = i0 + kChunk < n;
        const uint16_t* X = x + 2 * i0;
        const uint16_t* W = w0 + 2 * i0;
        Chunks::Load(X, xc, m, full);
        int any = Chunks::Load<1>(X - rc - 1, xu, m, full) | Chunks::Load<1>(X + rc - 1, xd, m, full);
        // (the horizontal and the vertical green of a site are neighbours in the plane)
        any |= DeinterleaveBoth(W, h0, v0, m);
        any |= DeinterleaveBoth(W - oc - 1, hu, vu, m + 1) | DeinterleaveBoth(W + oc - 1, hd, vd, m + 1);
        // The colours over their guides as the ratio estimate forms them, x Inv(g), for both guides at once.
        for (ptrdiff_t j = 0; j <= m; ++j) {
            const float fu = F(xu[j]), fd = F(xd[j]);
            rhu[j] = fu * Inv(hu[j]);
            rvu[j] = fu * Inv(vu[j]);
            rhd[j] = fd * Inv(hd[j]);
            rvd[j] = fd * Inv(vd[j]);
        }
        // One loop per guide, then the hues: fewer values live at a time, fewer vector spills.
        if (Narrow(any, hi)) {
            GuideLoop<true>(xd, xu, h0, hd, hu, rhd, rhu, kh, m, lo, hi);
            GuideLoop<true>(xd, xu, v0, vd, vu, rvd, rvu, kv, m, lo, hi);
        } else {
            GuideLoop<false>(xd, xu, h0, hd, hu, rhd, rhu, kh, m, lo, hi);
            GuideLoop<false>(xd, xu, v0, vd, vu, rvd, rvu, kv, m, lo, hi);
        }
        // The reciprocals of the sums first, then the quotients: shorter chains, more iterations in flight.
        float ihs[kChunk], ivs[kChunk];
        for (ptrdiff_t i = 0; i < m; ++i) {
            const int c = xc[i], sh = c + kh[i] + h0[i], sv = c + kv[i] + v0[i];
            ihs[i] = rows::RaisedReciprocal(sh | static_cast<int>(sh == 0));
            ivs[i] = rows::RaisedReciprocal(sv | static_cast<int>(sv == 0));
        }
        for (ptrdiff_t i = 0; i < m; ++i) {
            const int c = xc[i], sh = c + kh[i] + h0[i], sv = c + kv[i] + v0[i];
            const int dh = sh | static_cast<int>(sh == 0), dv = sv | static_cast<int>(sv == 0);
            const float ih = ihs[i], iv = ivs[i];
            const uint32_t ch = HueOf(c, dh, ih), kkh = HueOf(kh[i], dh, ih);
            const uint32_t cv = HueOf(c, dv, iv), kkv = HueOf(kv[i], dv, iv);
            StorePair(w1 + 2 * (i0 + i), kBlue ? kkh : ch, kBlue ? kkv : cv);
            StorePair(w2 + 2 * (i0 + i), kBlue ? ch : kkh, kBlue ? cv : kkv);
        }
    }
}

// Trunc of a float known to lie far inside the int range (bounded before the conversion all the same).
DLX_ROW_STEP int TruncWide(float v) noexcept {
    const float c = v < -1073741824.0f ? -1073741824.0f : (v > 1073741824.0f ? 1073741824.0f : v);
    return static_cast<int>(c);
}

//   ll  l  c  r  rr: KruemmungsSchaetzung, unclamped, from the samples raised by 128 (f*, exact in float) and
//   the choice of the steep side. Both divisors are positive (every sample is raised to at least 128), so the
//   fallback of the step never applies; both quotients are positive and at most twice the larger of l and r
//   (see SelfWeightedLoop), so they convert without a bound. The products
//   that only depend on the outer pairs (lp: l (c + ll), ls: (2 l)^2, le: (c + ll)^2, rp, rs, re: the same on
//   the right) are passed in, formed as the step forms them.
DLX_ROW_STEP int CurvatureEstimate(float fc, float fl, float fr, float lp, float rp, float ls, float rs, float le,
                                   float re, int steep) noexcept {
    const float Fs = (lp + 2.0f * (fl + fr) * fc) + rp;
    const float N = (ls + (fl + fr) * 2.0f * (fl + fr)) + rs;
    const float Dn = Fs + Fs;
    const float E = (le + 2.0f * fc * 4.0f * fc) + re;
    // Only the quotient taken is divided: its operands chosen first (N c or c 2F: one product of c with N or
    // 2F), the same rounded values either way.
    return static_cast<int>(fc * SelectFloat(steep, N, Dn) / SelectFloat(steep, Dn, E)) - 128;
}

// The samples a chunk's sites (columns 2i of q) need, deinterleaved: along the row q[2i - 2], q[2i - 1],
// q[2i + 1], q[2i + 2] are even[i], odd[i], odd[i + 1], even[i + 2] (even from column -2, odd from -1), along
// the column the rows -2, -1, +1, +2 at column 2i; fe and fo hold the row's raised by 128 in float. Along the row
// neighbouring sites share their outer pairs: the pair (even[j], even[j + 1]) with odd[j] is the left one of
// site j and the right one of site j - 1, so its products are formed once per chunk.
struct CurvatureInputs {
    int even[kChunk + 2], odd[kChunk + 1], up2[kChunk], up1[kChunk], down1[kChunk], down2[kChunk];
    float fe[kChunk + 2], fo[kChunk + 1];
    // per pair j: l (c + ll), (2 l)^2, (c + ll)^2 and |c - ll| with l = odd[j], c + ll = even[j] + even[j + 1]
    float pairProduct[kChunk + 1], outerSquare[kChunk + 1], pairSquare[kChunk + 1];
    int pairDistance[kChunk + 1];

    // Returns the or of the samples.
    DLX_ROW_STEP int Load(const uint16_t* q, ptrdiff_t m, ptrdiff_t rc, bool full) noexcept {
        // (even[j] and odd[j] are neighbours in the row: one word for j <= m)
        int any = DeinterleaveBoth(q - 2, even, odd, m + 1);
        even[m + 1] = q[2 * m];
        any |= even[m + 1];
        any |= Chunks::Load(q - 2 * rc, up2, m, full) | Chunks::Load(q - rc, up1, m, full);
        any |= Chunks::Load(q + rc, down1, m, full) | Chunks::Load(q + 2 * rc, down2, m, full);
        for (ptrdiff_t j = 0; j <= m; ++j) {
            const float a = F(even[j] + 128), b = F(even[j + 1] + 128), l = F(odd[j] + 128);
            const float sum = b + a, twice = 2.0f * l;
            fe[j] = a;
            fo[j] = l;
            pairProduct[j] = l * sum;
            outerSquare[j] = twice * twice;
            pairSquare[j] = sum * sum;
            pairDistance[j] = Abs(even[j + 1] - even[j]);
        }
        fe[m + 1] = F(even[m + 1] + 128);
        return any;
    }
    DLX_ROW_STEP Estimate Row(ptrdiff_t i, int lo, int hi) const noexcept {
        const int spread = Abs(odd[i + 1] - odd[i]);
        const int steep = static_cast<int>(std::max(pairDistance[i], pairDistance[i + 1]) >= spread);
        const int est = CurvatureEstimate(fe[i + 1], fo[i], fo[i + 1], pairProduct[i], pairProduct[i + 1],
                                          outerSquare[i], outerSquare[i + 1], pairSquare[i], pairSquare[i + 1], steep);
        return Estimate{ClampInt(est, lo, hi), spread + Abs(even[i + 1] - est)};
    }
    DLX_ROW_STEP Estimate Column(ptrdiff_t i, int lo, int hi) const noexcept {
        const int c = even[i + 1], l = up1[i], r = down1[i], ll = up2[i], rr = down2[i];
        const int spread = Abs(r - l);
        const int steep = static_cast<int>(std::max(Abs(c - ll), Abs(c - rr)) >= spread);
        const float fc = fe[i + 1], fl = F(l + 128), fr = F(r + 128), fll = F(ll + 128), frr = F(rr + 128);
        const float twiceL = 2.0f * fl, twiceR = 2.0f * fr;
        const int est = CurvatureEstimate(fc, fl, fr, fl * (fc + fll), fr * (frr + fc), twiceL * twiceL,
                                          twiceR * twiceR, (fc + fll) * (fc + fll), (fc + frr) * (fc + frr), steep);
        return Estimate{ClampInt(est, lo, hi), spread + Abs(c - est)};
    }
};

//   W0 (0,0) = along the row, W0 (0,1) = along the column: GruenAufRotInterpolation / GruenAufBlauInterpolation.
DLX_ROW_STEP void CurvatureRow(const uint16_t* __restrict q, uint16_t* __restrict w0, ptrdiff_t n, ptrdiff_t rc, int lo,
                               int hi) noexcept {
    CurvatureInputs in;
    int h[kChunk];
    for (ptrdiff_t i0 = 0; i0 < n; i0 += kChunk) {
        const ptrdiff_t m = n - i0 < kChunk ? n - i0 : kChunk;
        const bool full = i0 + kChunk < n;
        in.Load(q + 2 * i0, m, rc, full);
        // One loop per direction: shorter loops, more iterations in flight.
        for (ptrdiff_t i = 0; i < m; ++i)
            h[i] = in.Row(i, lo, hi).e;
        for (ptrdiff_t i = 0; i < m; ++i)
            StorePair(w0 + 2 * (i0 + i), static_cast<uint32_t>(h[i]), static_cast<uint32_t>(in.Column(i, lo, hi).e));
    }
}

//   the row and column estimates, each weighted by the other's curvature weight: SelbstGewichtet (D012).
// An estimate raised by 128 is at most twice the larger of l and r (within the roundings): the steep quotient
// N c / 2F is at most N / 4 (l + r) = (l^2 + r^2) / (l + r) + (l + r) / 2, the other 2F c / E at most
// sqrt(l^2 + r^2 + (l + r)^2 / 2) 2c / sqrt(E) with E >= 8 c^2 (Cauchy-Schwarz on F). So weights stay below
// 2^16 + 2^17 + 2^8 (sums below 2^19) and, narrow (samples and hi below 2^14), below 2^14 + 2^15 + 2^8 < 2^16:
// the numerator is then below 2 2^16 2^14 = 2^31, exact in int, and the quotient, in [0, max(e)] within two
// roundings, converts without a bound.
template <bool kNarrow>
DLX_ROW_STEP void SelfWeightedLoop(const CurvatureInputs& in, int* __restrict r, ptrdiff_t m, int lo, int hi) noexcept {
    // The estimates first, then their mean (two divisions in a row otherwise): shorter chains of dependent
    // instructions, more iterations in flight.
    int ew[kChunk], ww[kChunk], ev[kChunk], wv[kChunk];
    for (ptrdiff_t i = 0; i < m; ++i) {
        const Estimate w = in.Row(i, lo, hi), v = in.Column(i, lo, hi);
        ew[i] = w.e;
        ww[i] = w.w;
        ev[i] = v.e;
        wv[i] = v.w;
    }
    for (ptrdiff_t i = 0; i < m; ++i) {
        const Estimate w{ew[i], ww[i]}, v{ev[i], wv[i]};
        const int sum = w.w + v.w;
        int q;
        if constexpr (kNarrow)
            q = static_cast<int>(F(w.w * v.e + v.w * w.e) * Inv(sum));
        else
            q = TruncWide(static_cast<float>(D(w.w) * D(v.e) + D(v.w) * D(w.e)) * Inv(sum)); // exact, rounded once
        // (the estimates are clamped into [lo, hi], not negative: the halving shifts)
        r[i] = Select(sum > 0, q, (w.e + v.e) >> 1);
    }
}

DLX_ROW_STEP void SelfWeightedRow(const uint16_t* __restrict q, uint16_t* __restrict out,
                                  const uint16_t* __restrict carry, bool carryFirst, ptrdiff_t n, ptrdiff_t rc, int lo,
                                  int hi) noexcept {
    CurvatureInputs in;
    int r[kChunk]; // (int: the loops run on 8 lanes of 32 bits, not on 16)
    for (ptrdiff_t i0 = 0; i0 < n; i0 += kChunk) {
        const ptrdiff_t m = n - i0 < kChunk ? n - i0 : kChunk;
        const bool full = i0 + kChunk < n;
        if (Narrow(in.Load(q + 2 * i0, m, rc, full), hi))
            SelfWeightedLoop<true>(in, r, m, lo, hi);
        else
            SelfWeightedLoop<false>(in, r, m, lo, hi);
        StoreResults(r, out + 2 * i0, carry ? carry + 2 * i0 : nullptr, carryFirst, m, full);
    }
}

void RawHueRedBase(const uint16_t* __restrict x, const uint16_t* __restrict w0, uint16_t* __restrict w1,
                   uint16_t* __restrict w2, ptrdiff_t n, ptrdiff_t rc, ptrdiff_t oc, int lo, int hi) noexcept {
    RawHueRow<false>(x, w0, w1, w2, n, rc, oc, lo, hi);
}
void RawHueBlueBase(const uint16_t* __restrict x, const uint16_t* __restrict w0, uint16_t* __restrict w1,
                    uint16_t* __restrict w2, ptrdiff_t n, ptrdiff_t rc, ptrdiff_t oc, int lo, int hi) noexcept {
    RawHueRow<true>(x, w0, w1, w2, n, rc, oc, lo, hi);
}


// |a + b - 2 c| + |a - b|, which is twice the larger distance of a and b from c (for a >= b: 2 (a - c) with c at or
// below b, 2 (c - b) with c at or above a, the larger of the two between them); halved, for the sum of two.
DLX_ROW_STEP int HalfCurvatureOf(int a, int c, int b) noexcept {
    return std::max(Abs(a - c), Abs(b - c));
}

//   GruenWichtung: the row and column greens W0 (0,0), (0,1), each weighted by the other direction's hue
//   curvature of W1 and W2 (along the row at (0,0), sites 2 apart; along the column at (0,1), rows 2 apart),
//   to target[0]. The chunk's inputs deinterleaved: along the row, site i's neighbours are row[i], row[i + 2].
// Narrow (hues below 2^15, as pass 2 writes them, and greens below 2^14): a curvature is twice the larger
// distance of its ends from its centre, so the halves of h and v stay at or below 2 (2^15 - 1), and half the
// numerator, v/2 gh + h/2 gv, at or below 4 (2^15 - 1)(2^14 - 1) < 2^31: exact in int, and doubled after its
// one rounding to float (exactly: a power of two). The quotient lies in [0, max(gh, gv)] within two roundings,
// so it converts without a bound.
template <bool kNarrow>
DLX_ROW_STEP void WeightingLoop(const int* __restrict gh, const int* __restrict gv, const int* __restrict r1,
                                const int* __restrict r2, const int* __restrict u1, const int* __restrict c1,
                                const int* __restrict d1, const int* __restrict u2, const int* __restrict c2,
                                const int* __restrict d2, int* __restrict r, ptrdiff_t m) noexcept {
    for (ptrdiff_t i = 0; i < m; ++i) {
        const int halfH = HalfCurvatureOf(r1[i + 2], r1[i + 1], r1[i]) + HalfCurvatureOf(r2[i + 2], r2[i + 1], r2[i]);
        const int halfV = HalfCurvatureOf(d1[i], c1[i], u1[i]) + HalfCurvatureOf(d2[i], c2[i], u2[i]);
        const int h = 2 * halfH, v = 2 * halfV, sum = h + v; // below 2^20
        int q;
        if constexpr (kNarrow) {
            q = static_cast<int>(F(halfV * gh[i] + halfH * gv[i]) * 2.0f * Inv(sum));
        } else {
            const float num = static_cast<float>(D(v) * D(gh[i]) + D(h) * D(gv[i])); // exact, then rounded once
            q = TruncWide(num * Inv(sum));
        }
        // (greens are not negative: the halving shifts)
        r[i] = Select(sum > 0, q, (gh[i] + gv[i]) >> 1);
    }
}

DLX_ROW_STEP void WeightingRow(const uint16_t* __restrict w0, const uint16_t* __restrict w1,
                               const uint16_t* __restrict w2, uint16_t* __restrict target,
                               const uint16_t* __restrict carry, bool carryFirst, ptrdiff_t n, ptrdiff_t oc) noexcept {
    const ptrdiff_t v2 = 2 * oc;
    int gh[kChunk], gv[kChunk], r1[kChunk + 2], r2[kChunk + 2];
    int u1[kChunk], c1[kChunk + 1], d1[kChunk], u2[kChunk], c2[kChunk + 1], d2[kChunk];
    int r[kChunk]; // (int: the loops run on 8 lanes of 32 bits, not on 16)
    for (ptrdiff_t i0 = 0; i0 < n; i0 += kChunk) {
        const ptrdiff_t m = n - i0 < kChunk ? n - i0 : kChunk;
        const bool full = i0 + kChunk < n;
        const ptrdiff_t p = 2 * i0;
        const int greens = DeinterleaveBoth(w0 + p, gh, gv, m);
        // The row's hues from p - 2 on in words: the even ones to r, the odd ones to c, whose first (at p - 1,
        // read with its word, not used) is skipped; the last even one alone.
        int hues = DeinterleaveBoth(w1 + p - 2, r1, c1, m + 1) | DeinterleaveBoth(w2 + p - 2, r2, c2, m + 1);
        r1[m + 1] = w1[p + 2 * m];
        r2[m + 1] = w2[p + 2 * m];
        hues |= r1[m + 1] | r2[m + 1];
        hues |= Chunks::Load(w1 + p + 1 - v2, u1, m, full) | Chunks::Load(w1 + p + 1 + v2, d1, m, full);
        hues |= Chunks::Load(w2 + p + 1 - v2, u2, m, full) | Chunks::Load(w2 + p + 1 + v2, d2, m, full);
        if (greens < (1 << 14) && hues < (1 << 15))
            WeightingLoop<true>(gh, gv, r1, r2, u1, c1 + 1, d1, u2, c2 + 1, d2, r, m);
        else
            WeightingLoop<false>(gh, gv, r1, r2, u1, c1 + 1, d1, u2, c2 + 1, d2, r, m);
        StoreResults(r, target + p, carry ? carry + p : nullptr, carryFirst, m, full);
    }
}

#define DLX_ROW_FORMS(suffix, target)                                                                                  \
    target void CurvatureRow##suffix(const uint16_t* __restrict q, uint16_t* __restrict w0, ptrdiff_t n, ptrdiff_t rc, \
                                     int lo, int hi) noexcept {                                                        \
        CurvatureRow(q, w0, n, rc, lo, hi);                                                                            \
    }                                                                                                                  \
    target void SelfWeightedRow##suffix(const uint16_t* __restrict q, uint16_t* __restrict out,                        \
                                        const uint16_t* __restrict carry, bool carryFirst, ptrdiff_t n, ptrdiff_t rc,  \
                                        int lo, int hi) noexcept {                                                     \
        SelfWeightedRow(q, out, carry, carryFirst, n, rc, lo, hi);                                                     \
    }                                                                                                                  \
    target void WeightingRow##suffix(const uint16_t* __restrict w0, const uint16_t* __restrict w1,                     \
                                     const uint16_t* __restrict w2, uint16_t* __restrict out,                          \
                                     const uint16_t* __restrict carry, bool carryFirst, ptrdiff_t n,                   \
                                     ptrdiff_t oc) noexcept {                                                          \
        WeightingRow(w0, w1, w2, out, carry, carryFirst, n, oc);                                                       \
    }
DLX_ROW_FORMS(Base, )
#undef DLX_ROW_FORMS

constexpr HueRows kBase{{RawHueRedBase, RawHueBlueBase}, CurvatureRowBase, SelfWeightedRowBase, WeightingRowBase};

#ifdef DLX_CPU_DISPATCH
// The vector forms (HueVectors.inc), once per width inside its target's option region.
DLX_PUSH_TARGET_AVX2
namespace avx2 {
constexpr int kVectorBytes = 32;
// every lane of v below 2^bits (v not negative)
template <class V> DLX_ROW_STEP bool Below(V v, int bits) noexcept {
    return _mm256_testz_si256(reinterpret_cast<__m256i>(v), _mm256_set1_epi32(-(1 << bits))) != 0;
}
#include "dravolinex/interpolation/HueVectors.inc"
} // namespace avx2
DLX_POP_TARGET

DLX_PUSH_TARGET_AVX512
namespace avx512 {
constexpr int kVectorBytes = 64;
template <class V> DLX_ROW_STEP bool Below(V v, int bits) noexcept {
    return _mm512_test_epi32_mask(reinterpret_cast<__m512i>(v), _mm512_set1_epi32(-(1 << bits))) == 0;
}
#include "dravolinex/interpolation/HueVectors.inc"
} // namespace avx512
DLX_POP_TARGET

constexpr const HueRows* kHueForms[cpu::kTargetCount] = {&kBase, &avx2::kForms, &avx512::kForms};
#else
constexpr const HueRows* kHueForms[cpu::kTargetCount] = {&kBase, nullptr, nullptr};
#endif

#undef DLX_ROW_STEP

} // namespace

const HueRows& HueRowsFor(cpu::Target t) noexcept {
    return cpu::FormOf(kHueForms, t);
}

} // namespace dlx::hue
