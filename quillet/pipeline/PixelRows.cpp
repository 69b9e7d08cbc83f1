#include "quillet/pipeline/PixelRows.h"

namespace pixelrows {
namespace {

// Bodies of the row loops, inlined into one function per target. Their blocks of a fixed length and their
// selects (no branches) let the compiler put whole blocks into vector registers; the arithmetic is that of one
// pixel at a time, in the same order.

[[gnu::always_inline]] inline void FixedMatrixBody(const uint16_t* __restrict r, const uint16_t* __restrict g,
                                                   const uint16_t* __restrict b, uint16_t* __restrict o0,
                                                   uint16_t* __restrict o1, uint16_t* __restrict o2, int n,
                                                   const int32_t a[9], int shift, int32_t threshold, int32_t maxv) {
    const int32_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5], a6 = a[6], a7 = a[7], a8 = a[8];
    for (int k = 0; k < n; ++k) {
        int32_t in0 = r[k], in1 = g[k], in2 = b[k];
        in0 = in0 < maxv ? in0 : maxv;
        in1 = in1 < maxv ? in1 : maxv;
        in2 = in2 < maxv ? in2 : maxv;
        const int32_t c0 = a0 * in0 + a1 * in1 + a2 * in2;
        const int32_t c1 = a3 * in0 + a4 * in1 + a5 * in2;
        const int32_t c2 = a6 * in0 + a7 * in1 + a8 * in2;
        o0[k] = static_cast<uint16_t>(c0 < 0 ? 0 : (c0 > threshold ? maxv : (c0 >> shift)));
        o1[k] = static_cast<uint16_t>(c1 < 0 ? 0 : (c1 > threshold ? maxv : (c1 >> shift)));
        o2[k] = static_cast<uint16_t>(c2 < 0 ? 0 : (c2 > threshold ? maxv : (c2 >> shift)));
    }
}

constexpr int kPixelRowBlock = 16;

// Pixels j .. j + count - 1 (count <= kPixelRowBlock) of the cross-term matrix. All inputs of the block are read before
// any output is written, so the outputs may be the inputs. S = 0 divides by 1 and gives 0.
[[gnu::always_inline]] inline void CrossTermBlock(const uint16_t* r, const uint16_t* g, const uint16_t* b,
                                                  uint16_t* const out[3], int j, int count, const double m[18],
                                                  double maxd) {
    double R[kPixelRowBlock], G[kPixelRowBlock], B[kPixelRowBlock], S[kPixelRowBlock], D[kPixelRowBlock];
    for (int k = 0; k < kPixelRowBlock; ++k) {
        R[k] = k < count ? r[j + k] : 0;
        G[k] = k < count ? g[j + k] : 0;
        B[k] = k < count ? b[j + k] : 0;
    }
    for (int k = 0; k < kPixelRowBlock; ++k) {
        S[k] = R[k] + G[k] + B[k];
        D[k] = S[k] == 0 ? 1.0 : S[k];
    }
    uint16_t res[3][kPixelRowBlock];
    for (int i = 0; i < 3; ++i) {
        const double l0 = m[3 * i], l1 = m[3 * i + 1], l2 = m[3 * i + 2];
        const double x0 = m[9 + i], x1 = m[12 + i], x2 = m[15 + i];
        for (int k = 0; k < kPixelRowBlock; ++k) {
            const double v = l0 * R[k] + l1 * G[k] + l2 * B[k] + x0 * R[k] * G[k] / D[k] + x1 * R[k] * B[k] / D[k] +
                             x2 * G[k] * B[k] / D[k];
            // Truncation limited to 0..max: NaN and negative values give 0.
            double c = v > 0 ? v : 0.0;
            c = c < maxd ? c : maxd;
            res[i][k] = S[k] == 0 ? uint16_t{0} : static_cast<uint16_t>(static_cast<int32_t>(c));
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (count == kPixelRowBlock) {
            for (int k = 0; k < kPixelRowBlock; ++k)
                out[i][j + k] = res[i][k];
        } else {
            for (int k = 0; k < count; ++k)
                out[i][j + k] = res[i][k];
        }
    }
}

[[gnu::always_inline]] inline void CrossTermBody(const uint16_t* r, const uint16_t* g, const uint16_t* b, uint16_t* o0,
                                                 uint16_t* o1, uint16_t* o2, int n, const double m[18], int32_t maxv) {
    uint16_t* const out[3] = {o0, o1, o2};
    const double maxd = maxv;
    int j = 0;
    for (; j + kPixelRowBlock <= n; j += kPixelRowBlock)
        CrossTermBlock(r, g, b, out, j, kPixelRowBlock, m, maxd);
    if (j < n)
        CrossTermBlock(r, g, b, out, j, n - j, m, maxd);
}

// One value of the raw factor: v + 0.5 with v = factor (e + offset), truncated, limited to 0..max, NaN 0.
[[gnu::always_inline]] inline uint16_t FactorValue(double factor, double offset, uint32_t e, double maxd) {
    double r = factor * (static_cast<double>(static_cast<int32_t>(e)) + offset) + 0.5;
    r = r >= 0 ? r : 0.0;
    r = r < maxd ? r : maxd;
    return static_cast<uint16_t>(static_cast<int32_t>(r));
}

[[gnu::always_inline]] inline void FactorBody(const uint16_t* __restrict src, uint16_t* __restrict out, int n,
                                              const double f[2], const int o[2], uint32_t mask, int32_t maxv) {
    double F[kPixelRowBlock], O[kPixelRowBlock];
    for (int k = 0; k < kPixelRowBlock; ++k) {
        F[k] = f[k & 1];
        O[k] = o[k & 1];
    }
    const double maxd = maxv;
    int j = 0;
    for (; j + kPixelRowBlock <= n; j += kPixelRowBlock) {
        for (int k = 0; k < kPixelRowBlock; ++k)
            out[j + k] = FactorValue(F[k], O[k], src[j + k] & mask, maxd);
    }
    for (; j < n; ++j)
        out[j] = FactorValue(F[j & 1], O[j & 1], src[j] & mask, maxd);
}

#define PIXELROWS_FORMS(suffix, target)                                                                                \
    target void FixedMatrix##suffix(const uint16_t* __restrict r, const uint16_t* __restrict g,                        \
                                    const uint16_t* __restrict b, uint16_t* __restrict o0, uint16_t* __restrict o1,    \
                                    uint16_t* __restrict o2, int n, const int32_t a[9], int shift, int32_t threshold,  \
                                    int32_t maxv) {                                                                    \
        FixedMatrixBody(r, g, b, o0, o1, o2, n, a, shift, threshold, maxv);                                            \
    }                                                                                                                  \
    target void CrossTerm##suffix(const uint16_t* r, const uint16_t* g, const uint16_t* b, uint16_t* o0, uint16_t* o1, \
                                  uint16_t* o2, int n, const double m[18], int32_t maxv) {                             \
        CrossTermBody(r, g, b, o0, o1, o2, n, m, maxv);                                                                \
    }                                                                                                                  \
    target void Factor##suffix(const uint16_t* __restrict src, uint16_t* __restrict out, int n, const double f[2],     \
                               const int o[2], uint32_t mask, int32_t maxv) {                                          \
        FactorBody(src, out, n, f, o, mask, maxv);                                                                     \
    }

PIXELROWS_FORMS(Baseline, )
#ifdef DLX_CPU_DISPATCH
PIXELROWS_FORMS(Avx2, DLX_TARGET_AVX2)
PIXELROWS_FORMS(Avx512, DLX_TARGET_AVX512)
#endif
#undef PIXELROWS_FORMS

// Target t's entry of {baseline, AVX2, AVX-512}; the baseline's where the wider ones are not built.
template <class Form> Form FormForTarget(dlx::cpu::Target t, Form baseline, Form avx2, Form avx512) noexcept {
#ifdef DLX_CPU_DISPATCH
    if (t == dlx::cpu::Target::kAvx512)
        return avx512;
    if (t == dlx::cpu::Target::kAvx2)
        return avx2;
#else
    (void)t;
    (void)avx2;
    (void)avx512;
#endif
    return baseline;
}

} // namespace

#ifdef DLX_CPU_DISPATCH
#define PIXELROWS_WIDE(name) name##Avx2, name##Avx512
#else
#define PIXELROWS_WIDE(name) nullptr, nullptr
#endif

FixedMatrixRow FixedMatrixRowFor(dlx::cpu::Target t) noexcept {
    return FormForTarget<FixedMatrixRow>(t, FixedMatrixBaseline, PIXELROWS_WIDE(FixedMatrix));
}

CrossTermRow CrossTermRowFor(dlx::cpu::Target t) noexcept {
    return FormForTarget<CrossTermRow>(t, CrossTermBaseline, PIXELROWS_WIDE(CrossTerm));
}

// On the baseline a table of 2^bits entries is the faster way (8.1 against 9.1 ms for a 4008 x 2672 frame),
// from AVX2 on the direct form (5.2 ms; AVX-512 4.7 ms).
FactorRow FactorRowFor(dlx::cpu::Target t) noexcept {
    return t == dlx::cpu::Target::kBaseline ? nullptr
                                            : FormForTarget<FactorRow>(t, FactorBaseline, PIXELROWS_WIDE(Factor));
}

#undef PIXELROWS_WIDE

} // namespace pixelrows
