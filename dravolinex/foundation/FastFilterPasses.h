#pragma once

// The passes behind the fast separable filters and their monitored forms. A pass works on a plane given by
// its first pixel, rows, columns and row stride (the same-colour forms hand the even and the odd rows over as
// planes of twice the stride). Each filter is one sweep over the rows: a row is filtered along the row into a
// ring of row results (box, erosion, dilation) or straight into the per-column level stacks (binomial), and
// the vertical direction runs over whole rows from there, writing an output row once its window is complete.
// Whole rows keep every access contiguous and vectorisable; the row pass never goes through a work plane.
// The checks are the callers': every sequence a pass filters holds at least 2r + 1 samples (shrinking
// windows) or r + 1 samples (mirrored windows).

#include "dravolinex/foundation/FilterKernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace dlx::fastfilter {

// Progress per finished row or column; reports may throw the monitor's integer.
struct Reporter {
    void* ctx = nullptr;
    void (*fn)(void* ctx, int pixels) = nullptr;
    void operator()(int pixels) const {
        if (fn)
            fn(ctx, pixels);
    }
    void repeat(int pixels, ptrdiff_t times) const {
        if (fn)
            for (ptrdiff_t i = 0; i < times; ++i)
                fn(ctx, pixels);
    }
};

struct PlaneRef {
    uint16_t* p;
    ptrdiff_t rows, cols, stride;
    uint16_t* row(ptrdiff_t r) const noexcept { return p + r * stride; }
};

// Strips for level stacks too large for whole rows: about 1 MB of stack, at least 64 columns. Sweeping whole
// rows is much faster (the rows are read as the prefetcher expects), so strips are only the fallback.
inline ptrdiff_t stripWidth(int r, ptrdiff_t cols) {
    ptrdiff_t w = (ptrdiff_t{1} << 19) / (2 * static_cast<ptrdiff_t>(r) + 2);
    w = std::max<ptrdiff_t>(w & ~ptrdiff_t{15}, 64);
    return std::min(w, cols);
}

// Level stacks of whole rows up to this size; larger ones sweep strips of columns.
inline constexpr size_t kMaxStackBytes = size_t{16} << 20;

// ---- binomial, shrinking windows: separate passes, for level stacks too large for whole rows ----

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
inline void gaussColumnSweep(PlaneRef src, PlaneRef dst, ptrdiff_t c0, ptrdiff_t width, int r, kern::LevelStack& st) {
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
    for (int k = 0; k < r; ++k)
        std::memcpy(dst.row(n - 1 - k) + c0, st.row(2 * k), bytes);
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

// ---- box mean, same-colour forms: mirrored windows ----

// Column sweep of one mirrored sequence of rows over columns c0 .. c0 + width - 1:
// dst row p = floor(sum of src rows m(p - r .. p + r) / w).
// src and dst must not overlap.
inline void boxMirroredSweep(PlaneRef src, PlaneRef dst, ptrdiff_t c0, ptrdiff_t width, int r, const kern::Divider& div,
                             uint32_t* __restrict s) {
    ptrdiff_t n = src.rows;
    {
        const uint16_t* __restrict x = src.row(0) + c0;
        for (ptrdiff_t c = 0; c < width; ++c)
            s[c] = x[c];
    }
    for (ptrdiff_t q = 1; q <= r; ++q) {
        const uint16_t* __restrict x = src.row(q) + c0;
        for (ptrdiff_t c = 0; c < width; ++c)
            s[c] += 2u * x[c];
    }
    for (ptrdiff_t p = 0; p < n; ++p) {
        if (p > 0) {
            // Unsigned wrap-around is intended: the window sum itself always fits.
            const uint16_t* __restrict in = src.row(kern::mirrorIndex(p + r, n)) + c0;
            const uint16_t* __restrict out = src.row(kern::mirrorIndex(p - r - 1, n)) + c0;
            for (ptrdiff_t c = 0; c < width; ++c)
                s[c] += static_cast<uint32_t>(in[c]) - out[c];
        }
        div.row(s, dst.row(p) + c0, width);
    }
}

// Same-colour column box mean (src and dst separate): the even rows and the odd rows as two mirrored
// sequences, each swept over whole rows; then every column is reported.
inline void boxColumnsMirroredBM(PlaneRef src, PlaneRef dst, int r, const Reporter& rep) {
    const kern::Divider div(2 * static_cast<uint64_t>(r) + 1);
    auto acc = kern::scratch<uint32_t>(static_cast<size_t>(src.cols));
    PlaneRef se{src.p, (src.rows + 1) / 2, src.cols, 2 * src.stride};
    PlaneRef de{dst.p, (dst.rows + 1) / 2, dst.cols, 2 * dst.stride};
    PlaneRef so{src.p + src.stride, src.rows / 2, src.cols, 2 * src.stride};
    PlaneRef dO{dst.p + dst.stride, dst.rows / 2, dst.cols, 2 * dst.stride};
    boxMirroredSweep(se, de, 0, src.cols, r, div, acc.get());
    boxMirroredSweep(so, dO, 0, src.cols, r, div, acc.get());
    rep.repeat(static_cast<int>(src.rows), src.cols);
}

// ---- one sweep over the rows: row pass, then the vertical direction from a ring or level stack ----

// Binomial smoothing with shrinking windows (SchnelleGaussMittelung...), rows and columns in one sweep: each
// row is smoothed along the row (when rowPass) and enters the level stack of its sequence (even or odd rows for
// sameColour), which writes an output row as soon as all its samples are in. Output rows are written only
// after the input rows they replace have been read, so src and dst may be the same plane. Reports every row
// of the row pass with the column count, then every column with the row count.
inline void gaussSweep(PlaneRef src, PlaneRef dst, int r, bool rowPass, bool sameColour, const Reporter& rep,
                       size_t maxStackBytes = kMaxStackBytes) {
    const ptrdiff_t rows = src.rows, cols = src.cols;
    const int sequences = sameColour ? 2 : 1;
    const size_t stackRows = 2 * static_cast<size_t>(r) + 2;
    if (stackRows * static_cast<size_t>(cols) * sizeof(uint16_t) * sequences > maxStackBytes) {
        // Very large radii: the row pass into the output, then the columns in strips.
        if (rowPass)
            gaussRows(src, dst, r, sameColour, rep);
        gaussColumns(rowPass ? dst : src, dst, r, sameColour, rep);
        return;
    }
    auto stackMem = kern::scratch<uint16_t>(stackRows * static_cast<size_t>(cols) * sequences);
    kern::LevelStack st[2] = {{stackMem.get(), cols, r},
                              {stackMem.get() + stackRows * static_cast<size_t>(cols), cols, r}};
    const size_t n = static_cast<size_t>(cols) + 1;
    auto rowBuf = kern::scratch<uint16_t>(n);
    auto a = kern::scratch<uint16_t>(n), b = kern::scratch<uint16_t>(n), e = kern::scratch<uint16_t>(n),
         o = kern::scratch<uint16_t>(n);
    const size_t bytes = sizeof(uint16_t) * static_cast<size_t>(cols);
    auto outRow = [&](int seq, ptrdiff_t k) { return sameColour ? dst.row(2 * k + seq) : dst.row(k); };
    for (ptrdiff_t y = 0; y < rows; ++y) {
        const uint16_t* x = src.row(y);
        if (rowPass) {
            if (!sameColour) {
                kern::binomialShrinking(x, cols, r, rowBuf.get(), a.get(), b.get());
            } else {
                kern::splitEvenOdd(x, cols, e.get(), o.get());
                kern::binomialShrinking(e.get(), (cols + 1) / 2, r, e.get(), a.get(), b.get());
                kern::binomialShrinking(o.get(), cols / 2, r, o.get(), a.get(), b.get());
                kern::mergeEvenOdd(e.get(), o.get(), cols, rowBuf.get());
            }
            x = rowBuf.get();
        }
        const int seq = sameColour ? static_cast<int>(y & 1) : 0;
        const ptrdiff_t k = sameColour ? y >> 1 : y;
        const int top = st[seq].push(x);
        if (k >= 2 * r)
            std::memcpy(outRow(seq, k - r), st[seq].row(2 * r), bytes);
        else if ((k & 1) == 0)
            std::memcpy(outRow(seq, k / 2), st[seq].row(top), bytes);
        if (rowPass)
            rep(static_cast<int>(cols));
    }
    for (int seq = 0; seq < sequences; ++seq) {
        const ptrdiff_t len = sameColour ? (seq ? rows / 2 : (rows + 1) / 2) : rows;
        for (int k = 0; k < r; ++k)
            std::memcpy(outRow(seq, len - 1 - k), st[seq].row(2 * k), bytes);
    }
    rep.repeat(static_cast<int>(rows), cols);
}

// Ring of the last 2r + 2 row-pass results of one sequence of rows.
struct RowRing {
    uint16_t* base;
    ptrdiff_t cols;
    ptrdiff_t size;
    uint16_t* row(ptrdiff_t k) const noexcept { return base + (k % size) * cols; }
};

// Plain box mean in one sweep: row means into the ring, running column sums over the ring. The first and last
// r rows and columns carry the one-directional means, as the two separate passes give them.
inline void boxPlainSweep(PlaneRef src, PlaneRef dst, int r) {
    const ptrdiff_t rows = src.rows, cols = src.cols, w = 2 * static_cast<ptrdiff_t>(r) + 1;
    const kern::Divider div(static_cast<uint64_t>(w));
    auto ringMem = kern::scratch<uint16_t>(static_cast<size_t>(w + 1) * static_cast<size_t>(cols));
    RowRing ring{ringMem.get(), cols, w + 1};
    auto sums = kern::scratch<uint32_t>(static_cast<size_t>(cols));
    auto acc = kern::zeroedScratch<uint32_t>(static_cast<size_t>(cols));
    uint32_t* __restrict s = acc.get();
    const size_t bytes = sizeof(uint16_t) * static_cast<size_t>(cols);
    for (ptrdiff_t y = 0; y < rows; ++y) {
        const uint16_t* x = src.row(y);
        uint16_t* __restrict t = ring.row(y);
        const ptrdiff_t inner = cols - 2 * r;
        kern::windowSums(x, inner, w, sums.get());
        for (ptrdiff_t p = 0; p < r; ++p)
            t[p] = x[p];
        for (ptrdiff_t p = cols - r; p < cols; ++p)
            t[p] = x[p];
        div.row(sums.get(), t + r, inner);
        if (y < r || y >= rows - r)
            std::memcpy(dst.row(y), t, bytes);
        if (y <= 2 * r) {
            for (ptrdiff_t c = 0; c < cols; ++c)
                s[c] += t[c];
        } else {
            const uint16_t* __restrict out = ring.row(y - w);
            for (ptrdiff_t c = 0; c < cols; ++c)
                s[c] += static_cast<uint32_t>(t[c]) - out[c];
        }
        if (y >= 2 * r)
            div.row(s, dst.row(y - r), cols);
    }
}

// Erosion and dilation in one sweep: 16-bit row window sums into the ring, the column test over the ring.
inline void morphologySweep(PlaneRef src, PlaneRef dst, int r, long long minSum, uint16_t v) {
    const ptrdiff_t rows = src.rows, cols = src.cols, w = 2 * static_cast<ptrdiff_t>(r) + 1;
    const long long maxSum = static_cast<long long>(w) * 65535;
    const bool always = minSum <= 0, never = minSum > maxSum;
    const uint32_t thr = always || never ? 0u : static_cast<uint32_t>(minSum);
    auto ringMem = kern::scratch<uint16_t>(static_cast<size_t>(w + 1) * static_cast<size_t>(cols));
    RowRing ring{ringMem.get(), cols, w + 1};
    auto sums = kern::scratch<uint32_t>(static_cast<size_t>(cols));
    auto acc = kern::zeroedScratch<uint32_t>(static_cast<size_t>(cols));
    uint32_t* __restrict s = acc.get();
    const size_t bytes = sizeof(uint16_t) * static_cast<size_t>(cols);
    for (ptrdiff_t y = 0; y < rows; ++y) {
        const uint16_t* x = src.row(y);
        uint16_t* __restrict t = ring.row(y);
        const ptrdiff_t inner = cols - 2 * r;
        kern::windowSums(x, inner, w, sums.get());
        for (ptrdiff_t p = 0; p < r; ++p)
            t[p] = x[p];
        for (ptrdiff_t p = cols - r; p < cols; ++p)
            t[p] = x[p];
        {
            const uint32_t* __restrict sm = sums.get();
            uint16_t* __restrict tt = t + r;
            for (ptrdiff_t p = 0; p < inner; ++p)
                tt[p] = static_cast<uint16_t>(sm[p]);
        }
        // The first and last r rows of the output are 0; the input row is no longer needed once in the ring.
        if (y < r || y >= rows - r)
            std::memset(dst.row(y), 0, bytes);
        if (y <= 2 * r) {
            for (ptrdiff_t c = 0; c < cols; ++c)
                s[c] += t[c];
        } else {
            const uint16_t* __restrict out = ring.row(y - w);
            for (ptrdiff_t c = 0; c < cols; ++c)
                s[c] += static_cast<uint32_t>(t[c]) - out[c];
        }
        if (y >= 2 * r) {
            uint16_t* __restrict d = dst.row(y - r);
            if (always)
                std::fill(d, d + cols, v);
            else if (never)
                std::fill(d, d + cols, uint16_t{0});
            else
                for (ptrdiff_t c = 0; c < cols; ++c)
                    d[c] = s[c] >= thr ? v : uint16_t{0};
        }
    }
}

// Same-colour box mean in one sweep: mirrored row means of the even and odd samples into one ring per row
// parity; the mirrored column windows of each parity's rows over its ring. Reports every row, then every column.
inline void boxBMSweep(PlaneRef src, PlaneRef dst, int r, const Reporter& rep) {
    const ptrdiff_t rows = src.rows, cols = src.cols, w = 2 * static_cast<ptrdiff_t>(r) + 1;
    const kern::Divider div(static_cast<uint64_t>(w));
    const ptrdiff_t ne = (cols + 1) / 2, no = cols / 2;
    const ptrdiff_t ringSize = w + 1;
    auto ringMem = kern::scratch<uint16_t>(2 * static_cast<size_t>(ringSize) * static_cast<size_t>(cols));
    RowRing ring[2] = {{ringMem.get(), cols, ringSize},
                       {ringMem.get() + static_cast<size_t>(ringSize) * static_cast<size_t>(cols), cols, ringSize}};
    auto acc = kern::zeroedScratch<uint32_t>(2 * static_cast<size_t>(cols));
    auto pe = kern::scratch<uint16_t>(static_cast<size_t>(ne + 2 * r));
    auto po = kern::scratch<uint16_t>(static_cast<size_t>(no + 2 * r));
    auto se = kern::scratch<uint32_t>(static_cast<size_t>(ne));
    auto so = kern::scratch<uint32_t>(static_cast<size_t>(no));
    const ptrdiff_t len[2] = {(rows + 1) / 2, rows / 2};
    auto emit = [&](int q, ptrdiff_t p) { div.row(acc.get() + q * cols, dst.row(2 * p + q), cols); };
    auto he = kern::scratch<uint16_t>(static_cast<size_t>(ne)),
         ho = kern::scratch<uint16_t>(static_cast<size_t>(no) + 1);
    auto shift = [&](int q, ptrdiff_t entering, ptrdiff_t leaving) {
        uint32_t* __restrict s = acc.get() + q * cols;
        const uint16_t* __restrict in = ring[q].row(entering);
        const uint16_t* __restrict out = ring[q].row(leaving);
        for (ptrdiff_t c = 0; c < cols; ++c)
            s[c] += static_cast<uint32_t>(in[c]) - out[c];
    };
    for (ptrdiff_t y = 0; y < rows; ++y) {
        const int q = static_cast<int>(y & 1);
        const ptrdiff_t k = y >> 1, n = len[q];
        const uint16_t* x = src.row(y);
        kern::mirrorPad(x, 2, ne, r, pe.get());
        kern::mirrorPad(x + 1, 2, no, r, po.get());
        kern::windowSums(pe.get(), ne, w, se.get());
        kern::windowSums(po.get(), no, w, so.get());
        uint16_t* __restrict t = ring[q].row(k);
        div.row(se.get(), he.get(), ne);
        div.row(so.get(), ho.get(), no);
        kern::mergeEvenOdd(he.get(), ho.get(), cols, t);
        rep(static_cast<int>(cols));
        uint32_t* __restrict s = acc.get() + q * cols;
        if (k == 0) {
            for (ptrdiff_t c = 0; c < cols; ++c)
                s[c] = t[c];
        } else if (k <= r) {
            for (ptrdiff_t c = 0; c < cols; ++c)
                s[c] += 2u * t[c]; // the window of output 0: x0 + 2 (x1..xr)
        } else {
            const ptrdiff_t p = k - r; // output p gets x[k], loses x[m(p - r - 1)]
            shift(q, k, kern::mirrorIndex(p - r - 1, n));
        }
        if (k == r)
            emit(q, 0);
        if (k > r)
            emit(q, k - r);
    }
    // The mirrored ends: outputs n - r .. n - 1 of each parity take rows n - 2, n - 3, ... again.
    for (int q = 0; q < 2; ++q) {
        const ptrdiff_t n = len[q];
        for (ptrdiff_t p = n - r; p < n; ++p) {
            if (p < 1)
                continue;
            shift(q, kern::mirrorIndex(p + r, n), kern::mirrorIndex(p - r - 1, n));
            emit(q, p);
        }
    }
    rep.repeat(static_cast<int>(rows), cols);
}

} // namespace dlx::fastfilter
