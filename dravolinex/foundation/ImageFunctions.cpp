#include "dravolinex/foundation/ImageFunctions.h"

#include "dravolinex/foundation/SafeMath.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <vector>

// Every per-pixel loop below is a flat walk over contiguous buffers (row stride = columns) with the operation
// inlined, written for the vectoriser: no calls, no branches that depend on anything but the pixel values.

namespace {

using u16 = uint16_t;

template <class Plane> inline size_t pixelsOf(const Plane* p) noexcept {
    return (p->rows > 0 && p->columns > 0) ? size_t(p->rows) * size_t(p->columns) : 0;
}

// A plane that can be read as it claims: sizes not negative, a buffer whenever it has pixels.
template <class Plane> inline bool usable(const Plane* p) noexcept {
    return p && p->rows >= 0 && p->columns >= 0 && (pixelsOf(p) == 0 || p->data != nullptr);
}

template <class P, class Q> inline bool sameSize(const P* a, const Q* b) noexcept {
    return usable(a) && usable(b) && a->rows == b->rows && a->columns == b->columns;
}

// b[i] := op(a[i], b[i]) for the whole plane; a and b may be one plane.
template <class Op> inline void combine(const CI2Matrix* A, CI2Matrix* B, Op op) noexcept {
    const size_t n = pixelsOf(B);
    const u16* a = A->data;
    u16* b = B->data;
    for (size_t i = 0; i < n; ++i)
        b[i] = op(a[i], b[i]);
}

template <class Op> inline void mapInPlace(CI2Matrix* P, Op op) noexcept {
    const size_t n = pixelsOf(P);
    u16* p = P->data;
    for (size_t i = 0; i < n; ++i)
        p[i] = op(p[i]);
}

// A limit or value from a caller as a pixel value: below 0 counts as 0, above 65535 as 65535.
inline uint32_t asPixel(long long v) noexcept {
    return dlx::SaturateU16(v);
}

inline int absDifference(int a, int b) noexcept {
    return a > b ? a - b : b - a;
}

} // namespace

// ---------------------------------------------------------------- two-plane arithmetic

int BildSumme(int limit, CI2Matrix* A, CI2Matrix* B) {
    if (limit / 2 < 1)
        return -1;
    if (!sameSize(A, B))
        return -1;
    const uint32_t lim = asPixel(limit);
    combine(A, B, [lim](uint32_t a, uint32_t b) { return u16(std::min(a + b, lim)); });
    return 0;
}

int BildSummeShift(int shift, CI2Matrix* A, CI2Matrix* B) {
    if (shift < 0)
        return -1;
    if (shift > 32)
        return -2;
    if (!sameSize(A, B))
        return -1;
    if (shift >= 32) { // the whole sum is shifted out; a shift by the type's width is not defined in C++
        combine(A, B, [](uint32_t, uint32_t) { return u16(0); });
        return 0;
    }
    const unsigned s = unsigned(shift);
    combine(A, B, [s](uint32_t a, uint32_t b) { return u16((a + b) >> s); });
    return 0;
}

int BildDifferenzAbsolut(CI2Matrix* A, CI2Matrix* B) {
    if (!sameSize(A, B))
        return -1;
    combine(A, B, [](int a, int b) { return u16(absDifference(a, b)); });
    return 0;
}

int BildDifferenzBetrag(CI2Matrix* A, CI2Matrix* B) {
    return BildDifferenzAbsolut(A, B);
}

int BildDifferenzBetrag(CI2Matrix* A, CI2Matrix* B, CI2Matrix* C) {
    if (!sameSize(A, B) || !sameSize(A, C))
        return -1;
    const size_t n = pixelsOf(C);
    const u16* a = A->data;
    const u16* b = B->data;
    u16* c = C->data;
    for (size_t i = 0; i < n; ++i)
        c[i] = u16(absDifference(a[i], b[i]));
    return 0;
}

int BildDifferenzRelativ(CI2Matrix* A, CI2Matrix* B) {
    if (!sameSize(A, B))
        return -1;
    // The quotient truncates toward zero before the absolute value. Done in double so that it vectorises: with
    // |numerator| <= 6553500 the rounding error (< 2^-30) is far below 1 / 65535, the least distance of a
    // non-integer quotient from an integer, so truncating the rounded quotient gives the integer quotient.
    combine(A, B, [](int a, int b) {
        const int q = int(double(100 * (a - b)) / double(b > 1 ? b : 1));
        return u16(q < 0 ? -q : q);
    });
    return 0;
}

int BildDifferenzPlusNull(CI2Matrix* A, CI2Matrix* B) {
    if (!sameSize(A, B))
        return -1;
    combine(A, B, [](int a, int b) { return u16(a > b ? a - b : 0); });
    return 0;
}

int BildDifferenzPlusNull_1(CI2Matrix* A, CI2Matrix* B) {
    if (!sameSize(A, B))
        return -1;
    const size_t n = pixelsOf(A);
    u16* a = A->data;
    const u16* b = B->data;
    for (size_t i = 0; i < n; ++i)
        a[i] = u16(a[i] > b[i] ? a[i] - b[i] : 0);
    return 0;
}

int BildProdukt(int limit, CI2Matrix* A, CI2Matrix* B) {
    if (!sameSize(A, B))
        return -1;
    // 65535 * 65535 leaves the int range; the product is exact in 32 unsigned bits, and clamping the limit into
    // the pixel range first gives the same value as clamping the exact product at the limit and storing it.
    const uint32_t lim = asPixel(limit);
    combine(A, B, [lim](uint32_t a, uint32_t b) { return u16(std::min(a * b, lim)); });
    return 0;
}

int BildProdukt(CI2Matrix* A, CI2Matrix* B) {
    if (!sameSize(A, B))
        return -1;
    combine(A, B, [](uint32_t a, uint32_t b) { return u16(a * b); });
    return 0;
}

int BildProduktShift(int shift, CI2Matrix* A, CI2Matrix* B) {
    if (!sameSize(A, B))
        return -1;
    if (shift >= 32) { // an exact product has at most 32 bits
        combine(A, B, [](uint32_t, uint32_t) { return u16(0); });
        return 0;
    }
    const unsigned s = shift < 0 ? 0u : unsigned(shift);
    combine(A, B, [s](uint32_t a, uint32_t b) { return u16((a * b) >> s); });
    return 0;
}

int BildTiefpass(int a, int b, CI2Matrix* A, CI2Matrix* B) {
    if (a < 1)
        return 1;
    if (b < 1)
        return 2;
    if (!sameSize(A, B))
        return 3;
    if (a == b) {
        combine(A, B, [](uint32_t x, uint32_t y) { return u16((x + y) >> 1); });
        return 0;
    }
    // floor((a x + b y) / (a + b)) in double: numerator (< 2^48) and denominator (< 2^32) are exact, and the
    // quotient (<= 65535) is rounded by less than 2^-37, closer than any non-integer quotient n / d can come to an
    // integer (1 / d > 2^-32). So truncation of the rounded quotient is the exact floor, and the loop vectorises,
    // which an integer division would not.
    const double wa = a, wb = b, sum = double(a) + double(b);
    combine(A, B, [wa, wb, sum](double x, double y) { return u16(int32_t((wa * x + wb * y) / sum)); });
    return 0;
}

// ---------------------------------------------------------------- one-plane operations

int GrauwertKomplement(int limit, CI2Matrix* plane) {
    if (!usable(plane))
        return 1;
    if (limit < 1 && pixelsOf(plane) > 0) {
        int largest = 0;
        BildMaximum(plane, largest);
        limit = largest;
    }
    // A complement above 65535 cannot be stored and clamps; from 131070 on every complement does, so the limit
    // can be capped there and the arithmetic stays in int.
    const int lim = limit > 131070 ? 131070 : limit;
    mapInPlace(plane, [lim](int p) { return u16(std::clamp(lim - p, 0, 65535)); });
    return 1;
}

int Digitalisierung(int threshold, int low, int high, CI2Matrix* plane) {
    if (!usable(plane))
        return -1;
    const u16 lo = u16(asPixel(low)), hi = u16(asPixel(high));
    // A threshold above 65535 puts every pixel below it; one below 0 none.
    const int t = threshold;
    mapInPlace(plane, [lo, hi, t](int p) { return p < t ? lo : hi; });
    return 0;
}

int Segmentierung0(int lower, int upper, int below, int between, int above, CI2Matrix* plane) {
    if (!usable(plane))
        return -1;
    const u16 vb = u16(asPixel(below)), vm = u16(asPixel(between)), va = u16(asPixel(above));
    const int lo = lower, hi = upper;
    mapInPlace(plane, [=](int p) { return p < lo ? vb : (p > hi ? va : vm); });
    return 0;
}

// ---------------------------------------------------------------- statistics

int BildMaximum(CI2Matrix* plane, int& maximum) {
    if (!usable(plane) || pixelsOf(plane) == 0)
        return -1;
    const size_t n = pixelsOf(plane);
    const u16* p = plane->data;
    u16 m = 0;
    for (size_t i = 0; i < n; ++i)
        m = std::max(m, p[i]);
    maximum = m;
    return 0;
}

int BildMinimum(CI2Matrix* plane, int& minimum) {
    if (!usable(plane) || pixelsOf(plane) == 0)
        return -1;
    const size_t n = pixelsOf(plane);
    const u16* p = plane->data;
    u16 m = 65535;
    for (size_t i = 0; i < n; ++i)
        m = std::min(m, p[i]);
    minimum = m;
    return 0;
}

int BildExtrema(CI2Matrix* plane, int& minimum, int& maximum) {
    if (!usable(plane) || pixelsOf(plane) == 0)
        return -1;
    const size_t n = pixelsOf(plane);
    const u16* p = plane->data;
    u16 lo = p[0], hi = p[0];
    for (size_t i = 0; i < n; ++i) {
        const u16 v = p[i];
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    minimum = lo;
    maximum = hi;
    return 0;
}

int BildMittelwert(CI2Matrix* plane, double& mean) {
    mean = -1.0;
    if (!usable(plane) || pixelsOf(plane) == 0)
        return -1;
    const size_t n = pixelsOf(plane);
    const u16* p = plane->data;
    // A running double sum of integers is exact while it stays below 2^53, so up to that many pixels an
    // integer sum gives the same bits and vectorises; beyond it the double sum is kept in pixel order.
    constexpr size_t kExactPixels = (size_t(1) << 53) / 65535;
    double sum = 0.0;
    if (n <= kExactPixels) {
        uint64_t s = 0;
        for (size_t i = 0; i < n; ++i)
            s += p[i];
        sum = double(s);
    } else {
        for (size_t i = 0; i < n; ++i)
            sum += p[i];
    }
    mean = sum / (double(plane->rows) * double(plane->columns));
    return 0;
}

int MatrixZeilenKorrelation(CI2Matrix* plane, double tolerance, IVektor* marks) {
    if (marks == nullptr)
        return 0;
    const int rows = plane != nullptr && plane->data != nullptr ? std::max(plane->rows, 0) : 0;
    const int cols = rows > 0 ? std::max(plane->columns, 0) : 0;
    marks->Create(rows);
    if (rows == 0)
        return 0;
    int* mark = marks->data;
    std::vector<int64_t> sums(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        const u16* r = plane->data + static_cast<size_t>(i) * static_cast<size_t>(cols);
        int64_t s = 0;
        for (int j = 0; j < cols; ++j)
            s += r[j];
        sums[static_cast<size_t>(i)] = s;
    }
    const double darkLimit = std::trunc(static_cast<double>(cols) * tolerance);
    for (int i = 0; i + 1 < rows; ++i)
        if (static_cast<double>(sums[static_cast<size_t>(i)]) < darkLimit)
            mark[i] = -1;
    const double limit = tolerance * tolerance * static_cast<double>(cols);
    for (int i = 0; i < rows; ++i) {
        if (mark[i] != 0)
            continue;
        const u16* ri = plane->data + static_cast<size_t>(i) * static_cast<size_t>(cols);
        for (int j = i + 1; j < rows; ++j) {
            // A zero sum has no common factor with anything.
            if (mark[j] != 0 || sums[static_cast<size_t>(j)] == 0)
                continue;
            const double f =
                static_cast<double>(sums[static_cast<size_t>(i)]) / static_cast<double>(sums[static_cast<size_t>(j)]);
            const u16* rj = plane->data + static_cast<size_t>(j) * static_cast<size_t>(cols);
            double d = 0.0;
            for (int c = 0; c < cols; ++c) {
                const double e = static_cast<double>(ri[c]) - f * static_cast<double>(rj[c]);
                d += e * e;
            }
            if (d < limit)
                mark[j] = i + 1;
        }
    }
    int independent = 0;
    for (int i = 0; i < rows; ++i)
        independent += mark[i] == 0;
    return independent;
}

// ---------------------------------------------------------------- copies and conversions

namespace {
template <class Plane> int copyPlane(Plane* source, Plane* target) {
    if (!sameSize(source, target))
        return -1;
    const size_t n = pixelsOf(source);
    if (n == 0 || source->data == target->data)
        return 0;
    std::memmove(target->data, source->data, n * sizeof(*source->data));
    return 0;
}
} // namespace

int SchnelleBildCopy(CI2Matrix* source, CI2Matrix* target) {
    return copyPlane(source, target);
}
int SchnelleBildCopy(CI1Matrix* source, CI1Matrix* target) {
    return copyPlane(source, target);
}

int Convert(CI1Matrix* source, CI2Matrix* target) {
    if (!sameSize(source, target))
        return -1;
    const size_t n = pixelsOf(source);
    const uint8_t* s = source->data;
    u16* t = target->data;
    for (size_t i = 0; i < n; ++i)
        t[i] = s[i];
    return 0;
}

int Convert(CI2Matrix* source, CI1Matrix* target) {
    if (!sameSize(source, target))
        return -1;
    const size_t n = pixelsOf(source);
    const u16* s = source->data;
    uint8_t* t = target->data;
    for (size_t i = 0; i < n; ++i)
        t[i] = uint8_t(std::min<u16>(s[i], 255));
    return 0;
}

int BildSpiegelung(CI2Matrix* source, CI2Matrix* target) {
    if (!usable(source) || !usable(target))
        return -1;
    if (target->rows != source->columns || target->columns != source->rows)
        return -1;
    const int rows = source->rows, cols = source->columns;
    if (pixelsOf(source) == 0)
        return 0;
    if (source->data == target->data) {
        if (rows != cols)
            return -1; // an in-place transposition of a non-square plane would need a copy
        for (int r = 0; r < rows; ++r) {
            u16* row = source->row(r);
            for (int c = r + 1; c < cols; ++c)
                std::swap(row[c], source->row(c)[r]);
        }
        return 0;
    }
    // Tiles keep both the rows read and the columns written in cache.
    constexpr int kTile = 32;
    const u16* s = source->data;
    u16* t = target->data;
    for (int r0 = 0; r0 < rows; r0 += kTile) {
        const int r1 = std::min(rows, r0 + kTile);
        for (int c0 = 0; c0 < cols; c0 += kTile) {
            const int c1 = std::min(cols, c0 + kTile);
            for (int c = c0; c < c1; ++c) {
                u16* out = t + ptrdiff_t(c) * rows;
                for (int r = r0; r < r1; ++r)
                    out[r] = s[ptrdiff_t(r) * cols + c];
            }
        }
    }
    return 0;
}

namespace {
// Copies h rows of w pixels; memmove because a caller may copy within one plane.
void copyWindow(const CI2Matrix* src, long long sr, long long sc, CI2Matrix* dst, long long dr, long long dc,
                long long h, long long w) {
    if (h <= 0 || w <= 0)
        return;
    for (long long i = 0; i < h; ++i) {
        const u16* from = src->data + (sr + i) * src->columns + sc;
        u16* to = dst->data + (dr + i) * dst->columns + dc;
        if (from != to)
            std::memmove(to, from, size_t(w) * sizeof(u16));
    }
}
} // namespace

int BVA_CopyMatrix(CBereich* area, CI2Matrix* source, CI2Matrix* target) {
    if (!area || !usable(source) || !usable(target))
        return -1;
    const long long r0 = area->firstRow, c0 = area->firstColumn;
    if (pixelsOf(target) == 0)
        return 0;
    if (r0 < 0 || c0 < 0 || r0 + target->rows > source->rows || c0 + target->columns > source->columns)
        return -1;
    copyWindow(source, r0, c0, target, 0, 0, target->rows, target->columns);
    return 0;
}

int BVA_CopyMatrix(CBereich* area, CI2Matrix* source, CPunkt* point, CI2Matrix* target) {
    if (!area || !point || !usable(source) || !usable(target))
        return -1;
    const long long r0 = area->firstRow, c0 = area->firstColumn;
    const long long h = area->height(), w = area->width();
    const long long pr = point->row, pc = point->column;
    if (r0 < 0 || c0 < 0 || pr < 0 || pc < 0)
        return -1;
    if (h < 1 || w < 1)
        return -1;
    if (source->columns < area->lastColumn + 1LL || source->rows < area->lastRow + 1LL)
        return -1;
    if (target->columns < pc + w || target->rows < pr + h)
        return -1;
    copyWindow(source, r0, c0, target, pr, pc, h, w);
    return 0;
}

// ---------------------------------------------------------------- borders

int BVA_RandSpiegelung(CBereich* area, CI2Matrix* plane) {
    if (!area || !usable(plane))
        return -1;
    const long long rows = plane->rows, cols = plane->columns;
    const long long fr = area->firstRow, fc = area->firstColumn, lr = area->lastRow, lc = area->lastColumn;
    if (fc > cols / 2 || fr > rows / 2 || lc < cols / 2 || lr < rows / 2)
        return -1;
    if (rows == 0 || cols == 0)
        return 0;
    // The centre condition keeps every source row and column inside the plane: 2 fr - 1 <= rows - 1 above and
    // 2 lr + 2 - rows >= 0 below, the same for the columns.
    u16* p = plane->data;
    const size_t rowBytes = size_t(cols) * sizeof(u16);
    auto rowPtr = [p, cols](long long r) { return p + r * cols; };
    for (long long k = 0; k < fr; ++k)
        std::memcpy(rowPtr(fr - 1 - k), rowPtr(fr + k), rowBytes);
    for (long long k = 0; lr + 1 + k <= rows - 1; ++k)
        std::memcpy(rowPtr(lr + 1 + k), rowPtr(lr - k), rowBytes);
    for (long long r = 0; r < rows; ++r) {
        u16* row = rowPtr(r);
        for (long long k = 0; k < fc; ++k)
            row[fc - 1 - k] = row[fc + k];
        for (long long k = 0; lc + 1 + k <= cols - 1; ++k)
            row[lc + 1 + k] = row[lc - k];
    }
    return 0;
}

int SetMatrixRand(CBereich* area, int value, CI2Matrix* A, CI2Matrix* B, CI2Matrix* C) {
    // All three planes are written with A's geometry, so B and C must share it.
    if (!area || !sameSize(A, B) || !sameSize(A, C))
        return -1;
    const long long rows = A->rows, cols = A->columns;
    if (rows == 0 || cols == 0)
        return 0;
    const u16 v = u16(asPixel(value));
    const long long top = std::clamp<long long>(area->firstRow, 0, rows);           // rows [0, top) whole
    const long long bottom = std::clamp<long long>(area->lastRow + 1LL, top, rows); // rows [bottom, rows) whole
    const long long left = std::clamp<long long>(area->firstColumn, 0, cols);
    const long long right = std::clamp<long long>(area->lastColumn + 1LL, left, cols);
    for (CI2Matrix* P : {A, B, C}) {
        u16* p = P->data;
        std::fill(p, p + top * cols, v);
        std::fill(p + bottom * cols, p + rows * cols, v);
        for (long long r = top; r < bottom; ++r) {
            u16* row = p + r * cols;
            std::fill(row, row + left, v);
            std::fill(row + right, row + cols, v);
        }
    }
    return 0;
}

// ---------------------------------------------------------------- Bayer sites

namespace {
// Checks shared by both directions; h and w are the site plane's rows and columns.
bool siteGeometry(int site, const CI2Matrix* mosaic, const CI2Matrix* plane, int& h, int& w) {
    if (site < 0 || site > 3 || !usable(mosaic) || !usable(plane))
        return false;
    h = mosaic->rows / 2;
    w = mosaic->columns / 2;
    return plane->rows >= h && plane->columns >= w;
}
} // namespace

int ExtractFarbeAusBayermatrix(int site, CI2Matrix* mosaic, CI2Matrix* plane) {
    int h = 0, w = 0;
    if (!siteGeometry(site, mosaic, plane, h, w))
        return -1;
    const int r0 = site >> 1, c0 = site & 1;
    for (int i = 0; i < h; ++i) {
        const u16* in = mosaic->row(r0 + 2 * i) + c0;
        u16* out = plane->row(i);
        for (int j = 0; j < w; ++j)
            out[j] = in[2 * j];
    }
    return 0;
}

int CopyFarbeInBayermatrix(int site, CI2Matrix* plane, CI2Matrix* mosaic) {
    int h = 0, w = 0;
    if (!siteGeometry(site, mosaic, plane, h, w))
        return -1;
    const int r0 = site >> 1, c0 = site & 1;
    for (int i = 0; i < h; ++i) {
        const u16* in = plane->row(i);
        u16* out = mosaic->row(r0 + 2 * i) + c0;
        for (int j = 0; j < w; ++j)
            out[2 * j] = in[j];
    }
    return 0;
}

// ---------------------------------------------------------------- resampling

int BildUnterAbtastung(int step, int firstRow, int firstColumn, CI2Matrix* source, CI2Matrix* target) {
    if (step < 2)
        return -1;
    if (!usable(source) || !usable(target))
        return -1;
    auto sampled = [step](long long first, long long size) -> long long {
        return (first >= 0 && first < size) ? (size - 1 - first) / step + 1 : 0;
    };
    const long long nr = sampled(firstRow, source->rows), nc = sampled(firstColumn, source->columns);
    if (target->rows < 1 || target->columns < 1)
        return -2;
    const long long h = std::min<long long>(target->rows, nr), w = std::min<long long>(target->columns, nc);
    for (long long i = 0; i < h; ++i) {
        const u16* in = source->data + (firstRow + i * step) * source->columns + firstColumn;
        u16* out = target->data + i * target->columns;
        for (long long j = 0; j < w; ++j)
            out[j] = in[j * step];
    }
    return 0;
}
