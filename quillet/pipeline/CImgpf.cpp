#include "quillet/pipeline/CImgpf.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

CImgpf::CImgpf(int rows) {
    if (rows > 0)
        table_.assign(size_t(rows), nullptr);
}

int CImgpf::speicher(int rows) {
    if (rows < 0)
        return 1;
    if (size_t(rows) != table_.size())
        table_.assign(size_t(rows), nullptr);
    return 0;
}

void CImgpf::speichfrei() {
    table_.clear();
    table_.shrink_to_fit();
    extra_.Free();
    buffer_ = nullptr;
    width_ = rows_ = bytes_ = 0;
}

void CImgpf::setzbild(void* buffer, int width, int rows, int bytesPerPixel) {
    rows = std::max(rows, 0);
    speicher(rows);
    buffer_ = buffer;
    width_ = width;
    rows_ = rows;
    bytes_ = bytesPerPixel;
    const size_t stride = size_t(std::max(width, 0)) * size_t(std::max(bytesPerPixel, 0));
    auto* base = static_cast<uint8_t*>(buffer);
    for (int j = 0; j < rows; ++j)
        table_[size_t(j)] = base == nullptr ? nullptr : base + size_t(j) * stride;
}

// Sizes the table and the own rows of a shifted view; the own rows fill the table's last `shift` entries.
int CImgpf::ownRows(int width, int rows, int bytesPerPixel, int shift) {
    const size_t stride = size_t(std::max(width, 0)) * size_t(std::max(bytesPerPixel, 0));
    const int own = std::min(std::max(shift, 0), std::max(rows, 0));
    if (extra_.Alloc((unsigned long)(stride * size_t(own))) != 0 && own > 0 && stride > 0) {
        speichfrei();
        return 1;
    }
    speicher(std::max(rows, 0));
    width_ = width;
    rows_ = std::max(rows, 0);
    bytes_ = bytesPerPixel;
    auto* mem = static_cast<uint8_t*>(extra_.Buffer());
    for (int k = 0; k < own; ++k)
        table_[size_t(rows_ - own + k)] = mem == nullptr ? nullptr : mem + size_t(k) * stride;
    return 0;
}

int CImgpf::setzbildg(void* buffer, int width, int rows, int bytesPerPixel, int shift) {
    if (ownRows(width, rows, bytesPerPixel, shift) != 0)
        return 1;
    buffer_ = buffer;
    const size_t stride = size_t(std::max(width, 0)) * size_t(std::max(bytesPerPixel, 0));
    auto* base = static_cast<uint8_t*>(buffer);
    for (int j = 0; j + shift < rows_; ++j)
        table_[size_t(j)] = base == nullptr ? nullptr : base + size_t(j + shift) * stride;
    return 0;
}

int CImgpf::setzbildp(void* const* rowTable, int width, int rows, int bytesPerPixel, int shift) {
    if (shift < 2) {
        speicher(std::max(rows, 0));
        extra_.Free();
        buffer_ = rows > 0 ? rowTable[0] : nullptr;
        width_ = width;
        rows_ = std::max(rows, 0);
        bytes_ = bytesPerPixel;
        for (int j = 0; j < rows_; ++j)
            table_[size_t(j)] = rowTable[j];
        return 0;
    }
    if (ownRows(width, rows, bytesPerPixel, shift) != 0)
        return 1;
    buffer_ = rows_ > 0 ? rowTable[0] : nullptr;
    for (int j = 0; j + shift < rows_; ++j)
        table_[size_t(j)] = rowTable[j + shift];
    // view[j] is caller row j + shift: copying from the last row up never overwrites a row still to be copied.
    const size_t stride = size_t(std::max(width, 0)) * size_t(std::max(bytesPerPixel, 0));
    for (int j = rows_ - 1; j >= 0; --j)
        std::memmove(table_[size_t(j)], rowTable[j], stride);
    return 0;
}

namespace {

// Rows [k - before, k + after] of the window around row k (before = a / 2, after = ceil(a / 2) - 1), columns
// likewise. Column sums over the window rows move down one row per target row; each target row is a running
// window over the column sums. The source rows taken into the sums are copied into a ring of a + 1 rows, from
// which they are taken out again, so target rows may overwrite source rows that are still in the window.
// Prefix sums over the column sums are either doubles (exact far below 2^53) or, when every window sum fits
// an int32, wrapping uint32 values whose differences are the exact window sums; the integer chain is the
// faster one.
template <class T, class Sum, class P>
int boxMean(int n, int a, void* const* source, void* const* target, int width, int height) {
    const int before = a / 2, after = (a + 1) / 2 - 1;
    const int left = n / 2, right = (n + 1) / 2 - 1;
    const size_t w = size_t(width);
    const int ringRows = std::min(a, height) + 1;
    std::vector<Sum> colSum;
    std::vector<T> ring;
    std::vector<P> prefix;
    try {
        colSum.assign(w, 0);
        ring.resize(w * size_t(ringRows));
        prefix.resize(w + 1);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    auto addRow = [&](int r) {
        const T* __restrict src = static_cast<const T*>(source[r]);
        T* __restrict keep = ring.data() + size_t(r % ringRows) * w;
        Sum* __restrict cs = colSum.data();
        for (size_t x = 0; x < w; ++x) {
            keep[x] = src[x];
            cs[x] += Sum(src[x]);
        }
    };
    auto removeRow = [&](int r) {
        const T* __restrict keep = ring.data() + size_t(r % ringRows) * w;
        Sum* __restrict cs = colSum.data();
        for (size_t x = 0; x < w; ++x)
            cs[x] -= Sum(keep[x]);
    };
    for (int r = 0; r < std::min(after, height); ++r)
        addRow(r);
    for (int k = 0; k < height; ++k) {
        if (k + after < height)
            addRow(k + after);
        if (k - before - 1 >= 0)
            removeRow(k - before - 1);
        const int rows = std::min(k + after, height - 1) - std::max(k - before, 0) + 1;
        // Each pixel is two loads, a subtraction and a division; the correctly rounded quotient truncated is
        // the integer quotient.
        P* __restrict p = prefix.data();
        const Sum* __restrict cs = colSum.data();
        p[0] = 0;
        for (size_t x = 0; x < w; ++x)
            p[x + 1] = p[x] + P(cs[x]);
        auto window = [p](int end, int begin) {
            if constexpr (std::is_same_v<P, double>)
                return p[end] - p[begin];
            else
                return double(int32_t(p[end] - p[begin]));
        };
        T* __restrict out = static_cast<T*>(target[k]);
        const int interiorBegin = std::min(left, width), interiorEnd = std::max(width - right, interiorBegin);
        for (int d = 0; d < interiorBegin; ++d) {
            const int lo = 0, hi = std::min(d + right, width - 1);
            out[d] = T(int32_t(window(hi + 1, lo) / (double(hi - lo + 1) * double(rows))));
        }
        const double count = double(n) * double(rows);
        for (int d = interiorBegin; d < interiorEnd; ++d)
            out[d] = T(int32_t(window(d + right + 1, d - left) / count));
        for (int d = std::max(interiorEnd, interiorBegin); d < width; ++d) {
            const int lo = std::max(d - left, 0), hi = width - 1;
            out[d] = T(int32_t(window(hi + 1, lo) / (double(hi - lo + 1) * double(rows))));
        }
    }
    return 0;
}

template <class T>
int meanOf(int n, int a, void* const* source, void* const* target, int width, int height) {
    if (source == nullptr || target == nullptr || width < 0 || height < 0)
        return 1;
    if (width == 0 || height == 0)
        return 0;
    if (n < 2 && a < 2) {
        for (int r = 0; r < height; ++r) {
            if (source[r] != target[r])
                std::memmove(target[r], source[r], size_t(width) * sizeof(T));
        }
        return 0;
    }
    n = std::max(n, 1);
    a = std::max(a, 1);
    // A column sum holds at most a samples, a window sum at most a x n.
    if (uint64_t(a) * uint64_t(n) * 65535u < (uint64_t(1) << 31))
        return boxMean<T, uint32_t, uint32_t>(n, a, source, target, width, height);
    if (uint64_t(a) * 65535u < (uint64_t(1) << 32))
        return boxMean<T, uint32_t, double>(n, a, source, target, width, height);
    return boxMean<T, uint64_t, double>(n, a, source, target, width, height);
}

} // namespace

int mittelw8(int n, int a, void* const* source, void* const* target, int width, int height) {
    return meanOf<uint8_t>(n, a, source, target, width, height);
}

int mittelw16(int n, int a, void* const* source, void* const* target, int width, int height) {
    return meanOf<uint16_t>(n, a, source, target, width, height);
}

int mittelw(int n, int a, void* const* source, void* const* target, int width, int height, int bytesPerPixel) {
    return bytesPerPixel == 1 ? mittelw8(n, a, source, target, width, height)
                              : mittelw16(n, a, source, target, width, height);
}

int glaettung(int n, int a, void* source, int width, int height, int bytesPerPixel, void* target) {
    if (source == nullptr || target == nullptr || width < 0 || height < 0)
        return 1;
    CImgpf in, out;
    in.setzbild(source, width, height, bytesPerPixel);
    out.setzbild(target, width, height, bytesPerPixel);
    if (height == 0)
        return 0;
    return mittelw(n, a, in.table(), out.table(), width, height, bytesPerPixel);
}
