#pragma once

// Family-private kernels of the separable filters: mirrored padding, running window sums, exact division
// by a window size, pairwise floor averaging for the binomial levels and scratch allocation. Everything
// works on raw rows; the callers check sizes, so no kernel tests bounds.

#include "dravolinex/foundation/Errors.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace dlx::kern {

// Scratch owned for one call; allocation failure is the library's out-of-memory integer.
template <typename T> inline std::unique_ptr<T[]> scratch(size_t n) {
    T* p = new (std::nothrow) T[n == 0 ? 1 : n];
    if (!p)
        throw kErrNoMemory;
    return std::unique_ptr<T[]>(p);
}
template <typename T> inline std::unique_ptr<T[]> zeroedScratch(size_t n) {
    auto p = scratch<T>(n);
    std::memset(p.get(), 0, sizeof(T) * (n == 0 ? 1 : n));
    return p;
}

// Reflection at the end samples without repeating them: -i -> i, n-1+i -> n-1-i. Valid for |overshoot| < n.
inline constexpr ptrdiff_t mirrorIndex(ptrdiff_t i, ptrdiff_t n) noexcept {
    return i < 0 ? -i : (i > n - 1 ? 2 * (n - 1) - i : i);
}

// floor((a + b) / 2) without leaving 16 bits: the common bits plus half the differing ones.
inline constexpr uint16_t floorAvg(uint16_t a, uint16_t b) noexcept {
    return static_cast<uint16_t>((a & b) + ((a ^ b) >> 1));
}

// Exact floor(x / d) for x < d * 65536 (the quotient of a window mean of 16-bit samples), d >= 1.
// For d <= 32768: floor(x * m / 2^k) with m = ceil(2^k / d), k = 2 ceil(log2 d) + 16. With e = m d - 2^k < d,
// the error x e / 2^k stays below 1 / d of a step because x e < d^2 2^16 <= 2^k; x and m fit 32 bits, so the
// product is one widening multiply that the compiler vectorises.
struct Divider {
    uint64_t d = 1;
    uint32_t m = 0;
    unsigned k = 0;
    bool fast = true;
    explicit Divider(uint64_t divisor) noexcept : d(divisor) {
        if (d > 32768) {
            fast = false;
            return;
        }
        unsigned l = 0;
        while ((uint64_t{1} << l) < d)
            ++l;
        k = 2 * l + 16;
        m = static_cast<uint32_t>(((uint64_t{1} << k) + d - 1) / d);
    }
    inline uint32_t operator()(uint64_t x) const noexcept {
        return fast ? static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(x)} * m) >> k)
                    : static_cast<uint32_t>(x / d);
    }
    // out[i] = floor(x[i] / d) for a row; the choice of method is made once, so the loop vectorises.
    inline void row(const uint32_t* __restrict x, uint16_t* __restrict out, ptrdiff_t n) const noexcept {
        if (fast) {
            const uint64_t mm = m;
            const unsigned kk = k;
            for (ptrdiff_t i = 0; i < n; ++i)
                out[i] = static_cast<uint16_t>((x[i] * mm) >> kk);
        } else {
            for (ptrdiff_t i = 0; i < n; ++i)
                out[i] = static_cast<uint16_t>(x[i] / d);
        }
    }
};

// dst[j] = src[m(j - r) * step], j = 0 .. n + 2r - 1: the sequence with r mirrored samples on each side.
inline void mirrorPad(const uint16_t* src, ptrdiff_t step, ptrdiff_t n, ptrdiff_t r, uint16_t* __restrict dst) {
    for (ptrdiff_t j = 0; j < r; ++j)
        dst[j] = src[(r - j) * step];
    if (step == 1) {
        std::memcpy(dst + r, src, sizeof(uint16_t) * static_cast<size_t>(n));
    } else {
        for (ptrdiff_t j = 0; j < n; ++j)
            dst[r + j] = src[j * step];
    }
    for (ptrdiff_t j = 0; j < r; ++j)
        dst[r + n + j] = src[(n - 2 - j) * step];
}

// out[p] = y[p] + ... + y[p + w - 1], p = 0 .. n - 1 (y holds n + w - 1 samples). Sums of at most 65537
// samples fit 32 bits; the callers keep w below that.
inline void windowSums(const uint16_t* __restrict y, ptrdiff_t n, ptrdiff_t w, uint32_t* __restrict out) {
    uint32_t s = 0;
    for (ptrdiff_t j = 0; j < w; ++j)
        s += y[j];
    out[0] = s;
    for (ptrdiff_t p = 1; p < n; ++p) {
        s += static_cast<uint32_t>(y[p + w - 1]) - y[p - 1];
        out[p] = s;
    }
}

// De-interleaves a row into its even-index and odd-index samples.
inline void splitEvenOdd(const uint16_t* __restrict src, ptrdiff_t n, uint16_t* __restrict even,
                         uint16_t* __restrict odd) {
    ptrdiff_t h = n / 2;
    for (ptrdiff_t i = 0; i < h; ++i) {
        even[i] = src[2 * i];
        odd[i] = src[2 * i + 1];
    }
    if (n & 1)
        even[h] = src[n - 1];
}
inline void mergeEvenOdd(const uint16_t* __restrict even, const uint16_t* __restrict odd, ptrdiff_t n,
                         uint16_t* __restrict dst) {
    ptrdiff_t h = n / 2;
    for (ptrdiff_t i = 0; i < h; ++i) {
        dst[2 * i] = even[i];
        dst[2 * i + 1] = odd[i];
    }
    if (n & 1)
        dst[n - 1] = even[h];
}

// One binomial level over a whole sequence: dst[j] = floor((src[j] + src[j + 1]) / 2), j < n.
inline void levelStep(const uint16_t* __restrict src, ptrdiff_t n, uint16_t* __restrict dst) {
    for (ptrdiff_t j = 0; j < n; ++j)
        dst[j] = floorAvg(src[j], src[j + 1]);
}

// Binomial smoothing with windows that shrink at both ends (the fast Gauss forms): output p is level 2 rho
// over x[p - rho .. p + rho], rho = min(r, p, n - 1 - p). Needs n >= 2r + 1. a and b are scratch of n entries.
// x and out may be the same array.
inline void binomialShrinking(const uint16_t* x, ptrdiff_t n, int r, uint16_t* out, uint16_t* a, uint16_t* b) {
    // a holds level k at index j for the window x[j .. j + k], j = 0 .. n - 1 - k.
    std::memcpy(a, x, sizeof(uint16_t) * static_cast<size_t>(n));
    uint16_t head[1001], tail[1001]; // level 2k values at the start and the end, k < r
    head[0] = a[0];
    tail[0] = a[n - 1];
    for (int k = 1; k <= 2 * r; ++k) {
        levelStep(a, n - k, b);
        std::swap(a, b);
        if ((k & 1) == 0 && k < 2 * r) {
            head[k / 2] = a[0];
            tail[k / 2] = a[n - 1 - k];
        }
    }
    for (int p = 0; p < r; ++p)
        out[p] = head[p];
    std::memcpy(out + r, a, sizeof(uint16_t) * static_cast<size_t>(n - 2 * r));
    for (int k = 0; k < r; ++k)
        out[n - 1 - k] = tail[k];
}

// Binomial smoothing of order 2r on the mirrored sequence: output p is level 2r over x[m(p - r .. p + r)].
// y holds the mirrored sequence (n + 2r samples) and is used as scratch; b is scratch of n + 2r entries.
inline void binomialMirrored(uint16_t* y, ptrdiff_t n, int r, uint16_t* out, uint16_t* b) {
    uint16_t* a = y;
    ptrdiff_t len = n + 2 * r;
    for (int k = 1; k <= 2 * r; ++k) {
        levelStep(a, len - k, b);
        std::swap(a, b);
    }
    std::memcpy(out, a, sizeof(uint16_t) * static_cast<size_t>(n));
}

// Stack of binomial levels per column for a sweep over the rows of a block of columns: after a row has been
// pushed, level k of it (k <= min(rows pushed - 1, 2r)) is in row(k) for every column of the block.
struct LevelStack {
    uint16_t* base = nullptr; // 2r + 2 rows of width entries; the last is the running level
    ptrdiff_t width = 0;
    int r = 0;
    int filled = 0; // rows pushed so far
    uint16_t* row(int k) const noexcept { return base + static_cast<ptrdiff_t>(k) * width; }
    // Pushes x (width samples); returns the highest level computed for it, min(rows pushed before, 2r).
    int push(const uint16_t* __restrict x) noexcept {
        int top = filled < 2 * r ? filled : 2 * r;
        uint16_t* __restrict t = row(2 * r + 1);
        std::memcpy(t, x, sizeof(uint16_t) * static_cast<size_t>(width));
        for (int k = 1; k <= top; ++k) {
            // level k of this row = floorAvg(level k-1 of this row, level k-1 of the previous row)
            uint16_t* __restrict prev = row(k - 1);
            for (ptrdiff_t c = 0; c < width; ++c) {
                uint16_t u = prev[c];
                prev[c] = t[c];
                t[c] = floorAvg(t[c], u);
            }
        }
        std::memcpy(row(top), t, sizeof(uint16_t) * static_cast<size_t>(width));
        ++filled;
        return top;
    }
};

} // namespace dlx::kern
