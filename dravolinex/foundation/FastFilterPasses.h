#pragma once

// The passes behind the fast separable filters and their monitored forms. A pass works on a plane given by
// its first pixel, rows, columns and row stride (the same-colour forms hand the even and the odd rows over as
// planes of twice the stride). Column passes sweep the rows of a strip of columns at a time, keeping one
// accumulator row (box) or one level stack (binomial) per strip, so that every input row is read as
// contiguous memory. The checks are the callers': every sequence a pass filters holds at least 2r + 1
// samples (shrinking windows) or r + 1 samples (mirrored windows).

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dravolinex/foundation/FilterKernels.h"

namespace dlx::fastfilter {

// Progress per finished row or column; reports may throw the monitor's integer.
struct Reporter {
    void* ctx = nullptr;
    void (*fn)(void* ctx, int pixels) = nullptr;
    void operator()(int pixels) const {
        if (fn) fn(ctx, pixels);
    }
    void repeat(int pixels, ptrdiff_t times) const {
        if (fn)
            for (ptrdiff_t i = 0; i < times; ++i) fn(ctx, pixels);
    }
};

struct PlaneRef {
    uint16_t* p;
    ptrdiff_t rows, cols, stride;
    uint16_t* row(ptrdiff_t r) const noexcept { return p + r * stride; }
};

inline ptrdiff_t stripWidth(int r, ptrdiff_t cols) {
    // Keep a strip's level stack near 64 KB; strips are at least 16 and at most 512 columns wide.
    ptrdiff_t w = 32768 / (2 * static_cast<ptrdiff_t>(r) + 2);
    w = std::clamp<ptrdiff_t>(w & ~ptrdiff_t{15}, 16, 512);
    return std::min(w, cols);
}

// ---- binomial, shrinking windows (SchnelleGaussMittelung...) ----

// Rows of src into dst (may be the same plane). sameColour filters even and odd columns as two sequences.
inline void gaussRows(PlaneRef src, PlaneRef dst, int r, bool sameColour, const Reporter& rep) {
    ptrdiff_t n = src.cols;
    auto a = kern::scratch<uint16_t>(static_cast<size_t>(n) + 1);
    auto b = kern::scratch<uint16_t>(static_cast<size_t>(n) + 1);
    auto e = kern::scratch<uint16_t>(static_cast<size_t>(n) + 1);
    auto o = kern::scratch<uint16_t>(static_cast<size_t>(n) + 1);
    for (ptrdiff_t y = 0; y < src.rows; ++y) {
        if (!sameColour) {
            kern::binomialShrinking(src.row(y), n, r, dst.row(y), a.get(), b.get());
        } else {
            kern::splitEvenOdd(src.row(y), n, e.get(), o.get());
            kern::binomialShrinking(e.get(), (n + 1) / 2, r, e.get(), a.get(), b.get());
            kern::binomialShrinking(o.get(), n / 2, r, o.get(), a.get(), b.get());
            kern::mergeEvenOdd(e.get(), o.get(), n, dst.row(y));
        }
        rep(static_cast<int>(n));
    }
}

// One column sweep of a strip: src and dst rows of the sequence (may be the same), width columns.
inline void gaussColumnSweep(PlaneRef src, PlaneRef dst, ptrdiff_t c0, ptrdiff_t width, int r,
                             kern::LevelStack& st) {
    size_t bytes = sizeof(uint16_t) * static_cast<size_t>(width);
    st.filled = 0;
    st.width = width;
    ptrdiff_t n = src.rows;
    for (ptrdiff_t y = 0; y < n; ++y) {
        int top = st.push(src.row(y) + c0);
        if (y >= 2 * r)
            std::memcpy(dst.row(y - r) + c0, st.row(2 * r), bytes);
        else if ((y & 1) == 0)
            std::memcpy(dst.row(y / 2) + c0, st.row(top), bytes);
    }
    for (int k = 0; k < r; ++k) std::memcpy(dst.row(n - 1 - k) + c0, st.row(2 * k), bytes);
}

inline void gaussColumns(PlaneRef src, PlaneRef dst, int r, bool sameColour, const Reporter& rep) {
    ptrdiff_t w = stripWidth(r, src.cols);
    auto stack = kern::scratch<uint16_t>(static_cast<size_t>(2 * r + 2) * static_cast<size_t>(w));
    kern::LevelStack st{stack.get(), w, r};
    for (ptrdiff_t c0 = 0; c0 < src.cols; c0 += w) {
        ptrdiff_t width = std::min(w, src.cols - c0);
        if (!sameColour) {
            gaussColumnSweep(src, dst, c0, width, r, st);
        } else {
            PlaneRef se{src.p, (src.rows + 1) / 2, src.cols, 2 * src.stride};
            PlaneRef de{dst.p, (dst.rows + 1) / 2, dst.cols, 2 * dst.stride};
            PlaneRef so{src.p + src.stride, src.rows / 2, src.cols, 2 * src.stride};
            PlaneRef dO{dst.p + dst.stride, dst.rows / 2, dst.cols, 2 * dst.stride};
            gaussColumnSweep(se, de, c0, width, r, st);
            gaussColumnSweep(so, dO, c0, width, r, st);
        }
        rep.repeat(static_cast<int>(src.rows), width);
    }
}

// ---- box mean, plain form: shrinking to the input at the ends ----

inline void boxRowsPlain(PlaneRef src, PlaneRef dst, int r) {
    ptrdiff_t n = src.cols, w = 2 * static_cast<ptrdiff_t>(r) + 1;
    kern::Divider div(static_cast<uint64_t>(w));
    auto sums = kern::scratch<uint32_t>(static_cast<size_t>(n));
    for (ptrdiff_t y = 0; y < src.rows; ++y) {
        const uint16_t* s = src.row(y);
        uint16_t* d = dst.row(y);
        ptrdiff_t inner = n - 2 * r;
        kern::windowSums(s, inner, w, sums.get());
        for (ptrdiff_t p = 0; p < r; ++p) d[p] = s[p];
        for (ptrdiff_t p = n - r; p < n; ++p) d[p] = s[p];
        uint32_t* __restrict sm = sums.get();
        uint16_t* __restrict dd = d + r;
        for (ptrdiff_t p = 0; p < inner; ++p) dd[p] = static_cast<uint16_t>(div(sm[p]));
    }
}

inline void boxColumnsPlain(PlaneRef src, PlaneRef dst, int r) {
    ptrdiff_t n = src.rows, w = 2 * static_cast<ptrdiff_t>(r) + 1, cols = src.cols;
    kern::Divider div(static_cast<uint64_t>(w));
    auto acc = kern::scratch<uint32_t>(static_cast<size_t>(cols));
    uint32_t* __restrict s = acc.get();
    std::fill(s, s + cols, 0u);
    for (ptrdiff_t y = 0; y < w; ++y) {
        const uint16_t* __restrict x = src.row(y);
        for (ptrdiff_t c = 0; c < cols; ++c) s[c] += x[c];
    }
    size_t bytes = sizeof(uint16_t) * static_cast<size_t>(cols);
    for (ptrdiff_t y = 0; y < r; ++y) std::memmove(dst.row(y), src.row(y), bytes);
    for (ptrdiff_t p = r; p < n - r; ++p) {
        if (p > r) {
            const uint16_t* __restrict in = src.row(p + r);
            const uint16_t* __restrict out = src.row(p - r - 1);
            for (ptrdiff_t c = 0; c < cols; ++c) s[c] += static_cast<uint32_t>(in[c]) - out[c];
        }
        uint16_t* __restrict d = dst.row(p);
        for (ptrdiff_t c = 0; c < cols; ++c) d[c] = static_cast<uint16_t>(div(s[c]));
    }
    for (ptrdiff_t y = n - r; y < n; ++y) std::memmove(dst.row(y), src.row(y), bytes);
}

// ---- box mean, same-colour forms: mirrored windows ----

inline void boxRowsMirroredBM(PlaneRef src, PlaneRef dst, int r, const Reporter& rep) {
    ptrdiff_t n = src.cols, w = 2 * static_cast<ptrdiff_t>(r) + 1;
    kern::Divider div(static_cast<uint64_t>(w));
    ptrdiff_t ne = (n + 1) / 2, no = n / 2;
    auto pe = kern::scratch<uint16_t>(static_cast<size_t>(ne + 2 * r));
    auto po = kern::scratch<uint16_t>(static_cast<size_t>(no + 2 * r));
    auto se = kern::scratch<uint32_t>(static_cast<size_t>(ne));
    auto so = kern::scratch<uint32_t>(static_cast<size_t>(no));
    for (ptrdiff_t y = 0; y < src.rows; ++y) {
        const uint16_t* s = src.row(y);
        kern::mirrorPad(s, 2, ne, r, pe.get());
        kern::mirrorPad(s + 1, 2, no, r, po.get());
        kern::windowSums(pe.get(), ne, w, se.get());
        kern::windowSums(po.get(), no, w, so.get());
        uint16_t* __restrict d = dst.row(y);
        const uint32_t* __restrict a = se.get();
        const uint32_t* __restrict b = so.get();
        for (ptrdiff_t i = 0; i < no; ++i) {
            d[2 * i] = static_cast<uint16_t>(div(a[i]));
            d[2 * i + 1] = static_cast<uint16_t>(div(b[i]));
        }
        if (n & 1) d[n - 1] = static_cast<uint16_t>(div(a[ne - 1]));
        rep(static_cast<int>(n));
    }
}

// Column sweep of one mirrored sequence of rows over a strip: dst row p = floor(sum of src rows m(p-r..p+r) / w).
// src and dst must not overlap.
inline void boxMirroredSweep(PlaneRef src, PlaneRef dst, ptrdiff_t c0, ptrdiff_t width, int r,
                             const kern::Divider& div, uint32_t* __restrict s) {
    ptrdiff_t n = src.rows;
    {
        const uint16_t* __restrict x = src.row(0) + c0;
        for (ptrdiff_t c = 0; c < width; ++c) s[c] = x[c];
    }
    for (ptrdiff_t q = 1; q <= r; ++q) {
        const uint16_t* __restrict x = src.row(q) + c0;
        for (ptrdiff_t c = 0; c < width; ++c) s[c] += 2u * x[c];
    }
    for (ptrdiff_t p = 0; p < n; ++p) {
        if (p > 0) {
            // Unsigned wrap-around is intended: the window sum itself always fits.
            const uint16_t* __restrict in = src.row(kern::mirrorIndex(p + r, n)) + c0;
            const uint16_t* __restrict out = src.row(kern::mirrorIndex(p - r - 1, n)) + c0;
            for (ptrdiff_t c = 0; c < width; ++c) s[c] += static_cast<uint32_t>(in[c]) - out[c];
        }
        uint16_t* __restrict d = dst.row(p) + c0;
        for (ptrdiff_t c = 0; c < width; ++c) d[c] = static_cast<uint16_t>(div(s[c]));
    }
}

inline void boxColumnsMirroredBM(PlaneRef src, PlaneRef dst, int r, const Reporter& rep) {
    ptrdiff_t w = std::min<ptrdiff_t>(512, src.cols);
    kern::Divider div(2 * static_cast<uint64_t>(r) + 1);
    auto acc = kern::scratch<uint32_t>(static_cast<size_t>(w));
    PlaneRef se{src.p, (src.rows + 1) / 2, src.cols, 2 * src.stride};
    PlaneRef de{dst.p, (dst.rows + 1) / 2, dst.cols, 2 * dst.stride};
    PlaneRef so{src.p + src.stride, src.rows / 2, src.cols, 2 * src.stride};
    PlaneRef dO{dst.p + dst.stride, dst.rows / 2, dst.cols, 2 * dst.stride};
    for (ptrdiff_t c0 = 0; c0 < src.cols; c0 += w) {
        ptrdiff_t width = std::min(w, src.cols - c0);
        boxMirroredSweep(se, de, c0, width, r, div, acc.get());
        boxMirroredSweep(so, dO, c0, width, r, div, acc.get());
        rep.repeat(static_cast<int>(src.rows), width);
    }
}

// ---- erosion and dilation ----

// Row window sums kept as 16-bit values (the callers' masks hold small values); the first and last r
// positions keep the input pixel.
inline void windowSumRows16(PlaneRef src, PlaneRef dst, int r) {
    ptrdiff_t n = src.cols, w = 2 * static_cast<ptrdiff_t>(r) + 1, inner = n - 2 * r;
    auto sums = kern::scratch<uint32_t>(static_cast<size_t>(n));
    for (ptrdiff_t y = 0; y < src.rows; ++y) {
        const uint16_t* s = src.row(y);
        uint16_t* d = dst.row(y);
        kern::windowSums(s, inner, w, sums.get());
        for (ptrdiff_t p = 0; p < r; ++p) d[p] = s[p];
        for (ptrdiff_t p = n - r; p < n; ++p) d[p] = s[p];
        const uint32_t* __restrict sm = sums.get();
        uint16_t* __restrict dd = d + r;
        for (ptrdiff_t p = 0; p < inner; ++p) dd[p] = static_cast<uint16_t>(sm[p]);
    }
}

// Column test: rows r .. n-1-r get v where the column window sum T satisfies T >= minSum, else 0; the first
// and last r rows get 0. minSum is t + 1 for erosion (T > t) and t for dilation (T >= t).
inline void thresholdColumns(PlaneRef src, PlaneRef dst, int r, long long minSum, uint16_t v) {
    ptrdiff_t n = src.rows, w = 2 * static_cast<ptrdiff_t>(r) + 1, cols = src.cols;
    size_t bytes = sizeof(uint16_t) * static_cast<size_t>(cols);
    // Window sums of 16-bit values over at most 65537 rows fit 32 bits.
    long long maxSum = static_cast<long long>(w) * 65535;
    bool always = minSum <= 0, never = minSum > maxSum;
    uint32_t thr = always || never ? 0u : static_cast<uint32_t>(minSum);
    auto acc = kern::scratch<uint32_t>(static_cast<size_t>(cols));
    uint32_t* __restrict s = acc.get();
    std::fill(s, s + cols, 0u);
    for (ptrdiff_t y = 0; y < w; ++y) {
        const uint16_t* __restrict x = src.row(y);
        for (ptrdiff_t c = 0; c < cols; ++c) s[c] += x[c];
    }
    for (ptrdiff_t p = r; p < n - r; ++p) {
        if (p > r) {
            const uint16_t* __restrict in = src.row(p + r);
            const uint16_t* __restrict out = src.row(p - r - 1);
            for (ptrdiff_t c = 0; c < cols; ++c) s[c] += static_cast<uint32_t>(in[c]) - out[c];
        }
        uint16_t* __restrict d = dst.row(p);
        if (always) {
            std::fill(d, d + cols, v);
        } else if (never) {
            std::fill(d, d + cols, uint16_t{0});
        } else {
            for (ptrdiff_t c = 0; c < cols; ++c) d[c] = s[c] >= thr ? v : uint16_t{0};
        }
    }
    for (ptrdiff_t y = 0; y < r; ++y) std::memset(dst.row(y), 0, bytes);
    for (ptrdiff_t y = n - r; y < n; ++y) std::memset(dst.row(y), 0, bytes);
}

}  // namespace dlx::fastfilter
