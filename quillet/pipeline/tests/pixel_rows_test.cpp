// Every target's form of the pipeline's row loops against a plain per-pixel reference of their rules, over
// rows of odd and even lengths, samples above the maximum and black pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dravolinex/foundation/CpuDispatch.h"
#include "quillet/pipeline/PixelRows.h"

namespace {

using PixelRowsPlane = std::vector<uint16_t>;

constexpr int kPixelRowsLengths[] = {1, 2, 7, 15, 16, 17, 33, 64, 1001};

std::vector<dlx::cpu::Target> PixelRowsTargets() {
    std::vector<dlx::cpu::Target> out;
    for (const dlx::cpu::Target t : dlx::cpu::kTargets)
        if (dlx::cpu::Runs(t)) out.push_back(t);
    return out;
}

// Random samples of 16 bits, about one in eight zero and one in eight at or above `maxv`.
PixelRowsPlane PixelRowsRandom(int n, int32_t maxv, std::mt19937& rng) {
    PixelRowsPlane p(static_cast<size_t>(n));
    for (auto& v : p) {
        const uint32_t kind = rng() % 8;
        v = kind == 0 ? 0 : kind == 1 ? static_cast<uint16_t>(maxv + rng() % (65536 - maxv)) : uint16_t(rng() % (maxv + 1));
    }
    return p;
}

// C_i = sum_j a[3i + j] min(in_j, max); 0 below zero, max above the threshold, else C_i >> shift.
uint16_t FixedMatrixReference(const int32_t a[9], int i, const uint16_t in[3], int shift, int64_t threshold,
                              int32_t maxv) {
    int64_t c = 0;
    for (int j = 0; j < 3; ++j) c += int64_t{a[3 * i + j]} * std::min<int64_t>(in[j], maxv);
    if (c < 0) return 0;
    if (c > threshold) return static_cast<uint16_t>(maxv);
    return static_cast<uint16_t>(c >> shift);
}

// S = R + G + B; black for S = 0, else the linear part plus the three cross terms over S, limited to 0..max
// and truncated.
uint16_t CrossTermReference(const double m[18], int i, double R, double G, double B, int32_t maxv) {
    const double S = R + G + B;
    if (S == 0) return 0;
    const double v = m[3 * i] * R + m[3 * i + 1] * G + m[3 * i + 2] * B + m[9 + i] * R * G / S +
                     m[12 + i] * R * B / S + m[15 + i] * G * B / S;
    if (!(v > 0)) return 0;
    if (v >= maxv) return static_cast<uint16_t>(maxv);
    return static_cast<uint16_t>(std::trunc(v));
}

// factor (sample & mask + offset) + 0.5, truncated, limited to 0..max.
uint16_t FactorReference(double factor, int offset, uint16_t sample, uint32_t mask, int32_t maxv) {
    const double v = factor * (static_cast<double>(sample & mask) + offset) + 0.5;
    if (!(v > 0)) return 0;
    if (v >= maxv) return static_cast<uint16_t>(maxv);
    return static_cast<uint16_t>(std::trunc(v));
}

TEST(PixelRows, FixedMatrixEveryTargetMatchesTheRule) {
    std::mt19937 rng(5);
    for (const int bits : {10, 14}) {
        const int32_t maxv = (1 << bits) - 1;
        for (const int shift : {0, 12}) {
            // |a| < 2^15 keeps every sum within 32 bits, as the caller ensures for this row.
            int32_t a[9];
            for (auto& v : a) v = static_cast<int32_t>(rng() % 65535) - 32767;
            a[0] = 1 << shift;  // one plain channel so that not every output is at a limit
            const int64_t threshold = (int64_t{maxv} << shift) + ((int64_t{1} << shift) - 1);
            for (const int n : kPixelRowsLengths) {
                const PixelRowsPlane r = PixelRowsRandom(n, maxv, rng), g = PixelRowsRandom(n, maxv, rng),
                                     b = PixelRowsRandom(n, maxv, rng);
                for (const dlx::cpu::Target t : PixelRowsTargets()) {
                    PixelRowsPlane o[3] = {PixelRowsPlane(n, 7), PixelRowsPlane(n, 7), PixelRowsPlane(n, 7)};
                    pixelrows::FixedMatrixRowFor(t)(r.data(), g.data(), b.data(), o[0].data(), o[1].data(),
                                                    o[2].data(), n, a, shift, static_cast<int32_t>(threshold), maxv);
                    for (int k = 0; k < n; ++k) {
                        const uint16_t in[3] = {r[k], g[k], b[k]};
                        for (int i = 0; i < 3; ++i)
                            ASSERT_EQ(o[i][k], FixedMatrixReference(a, i, in, shift, threshold, maxv))
                                << dlx::cpu::NameOf(t) << " bits " << bits << " shift " << shift << " n " << n
                                << " pixel " << k << " output " << i;
                    }
                }
            }
        }
    }
}

TEST(PixelRows, CrossTermEveryTargetMatchesTheRuleAlsoInPlace) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> coefficient(-2.0, 2.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const int32_t maxv : {16383, 65535}) {
        for (const bool withNan : {false, true}) {
            double m[18];
            for (auto& v : m) v = coefficient(rng);
            m[0] = m[4] = m[8] = 1.0;
            if (withNan) m[14] = nan;  // the third output of every non-black pixel is NaN, hence 0
            for (const int n : kPixelRowsLengths) {
                PixelRowsPlane r = PixelRowsRandom(n, maxv, rng), g = PixelRowsRandom(n, maxv, rng),
                               b = PixelRowsRandom(n, maxv, rng);
                for (int k = 0; k < n; k += 5) r[k] = g[k] = b[k] = 0;  // black: S = 0
                for (int k = 3; k < n; k += 5) {                          // S = 1
                    r[k] = 1;
                    g[k] = b[k] = 0;
                }
                for (const dlx::cpu::Target t : PixelRowsTargets()) {
                    const pixelrows::CrossTermRow row = pixelrows::CrossTermRowFor(t);
                    PixelRowsPlane o[3] = {PixelRowsPlane(n, 7), PixelRowsPlane(n, 7), PixelRowsPlane(n, 7)};
                    row(r.data(), g.data(), b.data(), o[0].data(), o[1].data(), o[2].data(), n, m, maxv);
                    PixelRowsPlane same[3] = {r, g, b};
                    row(same[0].data(), same[1].data(), same[2].data(), same[0].data(), same[1].data(),
                        same[2].data(), n, m, maxv);
                    for (int k = 0; k < n; ++k) {
                        for (int i = 0; i < 3; ++i) {
                            const uint16_t want = CrossTermReference(m, i, r[k], g[k], b[k], maxv);
                            ASSERT_EQ(o[i][k], want) << dlx::cpu::NameOf(t) << " n " << n << " pixel " << k
                                                     << " output " << i << " nan " << withNan;
                            ASSERT_EQ(same[i][k], want) << dlx::cpu::NameOf(t) << " in place, n " << n;
                        }
                    }
                }
            }
        }
    }
}

TEST(PixelRows, FactorEveryTargetMatchesTheRule) {
    std::mt19937 rng(13);
    const struct {
        double f[2];
        int o[2];
    } cases[] = {
        {{1.0, 1.0}, {0, 0}},
        {{2.0, 0.5}, {-300, 3}},
        {{1.25, 0.9}, {-7, 40000}},
        {{-1.0, 3.5}, {0, -2}},
        {{std::numeric_limits<double>::quiet_NaN(), 1e300}, {1, 1}},
    };
    for (const int bits : {10, 12, 14, 16}) {
        const int32_t maxv = (1 << bits) - 1;
        const uint32_t mask = static_cast<uint32_t>(maxv);
        for (const auto& c : cases) {
            for (const int n : kPixelRowsLengths) {
                const PixelRowsPlane src = PixelRowsRandom(n, maxv, rng);
                for (const dlx::cpu::Target t : PixelRowsTargets()) {
                    const pixelrows::FactorRow row = pixelrows::FactorRowFor(t);
                    if (row == nullptr) continue;  // this target looks the values up in a table
                    PixelRowsPlane out(static_cast<size_t>(n), 7);
                    row(src.data(), out.data(), n, c.f, c.o, mask, maxv);
                    for (int k = 0; k < n; ++k)
                        ASSERT_EQ(out[k], FactorReference(c.f[k & 1], c.o[k & 1], src[k], mask, maxv))
                            << dlx::cpu::NameOf(t) << " bits " << bits << " n " << n << " column " << k;
                }
            }
        }
    }
}

}  // namespace
