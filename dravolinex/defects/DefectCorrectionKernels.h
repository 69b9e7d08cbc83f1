#pragma once

// Family-private kernels of the point, column, row and double-column corrections: the colour-difference estimate
// along one line and the geometry test that keeps every line inside the plane.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace dlx::defects::kern {

// Floor of the mean of two non-negative samples.
inline int mean2(int a, int b) noexcept {
    return (a + b) >> 1;
}

// Limits v to lo..hi and to the range of a 16-bit pixel.
inline uint16_t limitPixel(long long v, int lo, int hi) noexcept {
    if (v > hi)
        v = hi;
    if (v < lo)
        v = lo;
    if (v < 0)
        v = 0;
    if (v > 65535)
        v = 65535;
    return static_cast<uint16_t>(v);
}

// num / den truncated toward zero, for |num| < 2^40 and 0 < den < 2^12, or |num| < 2^34 and den < 2^18: the
// double quotient lies closer to the true one than any non-integer quotient of such operands comes to an integer,
// so truncating it gives the integer quotient, at a fraction of the cost of a 64-bit integer division.
inline int truncDiv(long long num, int den) noexcept {
    return static_cast<int>(double(num) / double(den));
}

// A walk down a column takes one new row per pixel, each on another page, where the hardware prefetcher stops;
// and the estimates of one pixel are too long for the core to run ahead to the next rows by itself. So the lines
// around the column `ahead` rows below are requested early (the lead must cover a memory latency). Only pointers
// inside the plane are formed.
inline void prefetchAhead(const uint16_t* p, long long row, int rows, int columns, int reach, int ahead = 40) noexcept {
    if (row + ahead <= rows - 2 && columns > reach) {
        const uint16_t* q = p + ahead * ptrdiff_t(columns);
        __builtin_prefetch(q - reach);
        __builtin_prefetch(q + reach);
    }
}

// Estimate from one line; valid false when neither side of the line has its samples inside the plane.
struct LineEstimate {
    int value = 0;
    int variation = 0;
    bool valid = false;
};

// Colour-difference estimate of *p along a line with sample step s; pos is p's index along the line and n the
// line's length. Samples at odd distance are of the other colour:
//
//     p[-3s] p[-2s] p[-s] [p] p[s] p[2s] p[3s]
//       B      A     B     A   B    A     B
//
//   cdL = A(-2) - floor((B(-3) + B(-1)) / 2), cdR = A(2) - floor((B(1) + B(3)) / 2)
//   both sides: floor((B(-1) + B(1)) / 2) + (cdL + cdR) / 2, variation |cdL - cdR|
//   one side:   B(-1) + cdL (or B(1) + cdR), variation |cdL| (or |cdR|)
// A side is used only when its three samples lie on the line (3 <= pos, pos <= n - 4).
inline LineEstimate colourDifference(const uint16_t* p, ptrdiff_t s, int pos, int n) noexcept {
    const bool left = pos >= 3, right = pos <= n - 4;
    LineEstimate e;
    if (left && right) {
        const int cdL = p[-2 * s] - mean2(p[-3 * s], p[-s]);
        const int cdR = p[2 * s] - mean2(p[s], p[3 * s]);
        e.value = mean2(p[-s], p[s]) + (cdL + cdR) / 2;
        e.variation = std::abs(cdL - cdR);
        e.valid = true;
    } else if (left) {
        const int cdL = p[-2 * s] - mean2(p[-3 * s], p[-s]);
        e.value = p[-s] + cdL;
        e.variation = std::abs(cdL);
        e.valid = true;
    } else if (right) {
        const int cdR = p[2 * s] - mean2(p[s], p[3 * s]);
        e.value = p[s] + cdR;
        e.variation = std::abs(cdR);
        e.valid = true;
    }
    return e;
}

// As colourDifference, but between two sides the one-sided estimates are weighted by the gradient of the other
// colour on the opposite side: gL = |B(-1) - B(-3)|, gR = |B(3) - B(1)|,
//   value = (gR (B(-1) + cdL) + gL (B(1) + cdR)) / (gL + gR), truncated; the plain mean when gL + gR is 0.
inline LineEstimate gradientWeighted(const uint16_t* p, ptrdiff_t s, int pos, int n) noexcept {
    if (!(pos >= 3 && pos <= n - 4))
        return colourDifference(p, s, pos, n);
    const int cdL = p[-2 * s] - mean2(p[-3 * s], p[-s]);
    const int cdR = p[2 * s] - mean2(p[s], p[3 * s]);
    const int gL = std::abs(p[-s] - p[-3 * s]), gR = std::abs(p[3 * s] - p[s]);
    LineEstimate e;
    e.valid = true;
    e.variation = std::abs(cdL - cdR);
    if (gL + gR == 0)
        e.value = mean2(p[-s], p[s]) + (cdL + cdR) / 2;
    else
        e.value = truncDiv((long long)gR * (p[-s] + cdL) + (long long)gL * (p[s] + cdR), gL + gR);
    return e;
}

// Least-squares factor rho = sum(a b) / sum(b b) over N pairs, summed in pair order; 1 when sum(b b) is 0.
template <int N> inline double lsRatio(const int (&a)[N], const int (&b)[N]) noexcept {
    double num = 0.0, den = 0.0;
    for (int k = 0; k < N; ++k) {
        num += double(a[k]) * double(b[k]);
        den += double(b[k]) * double(b[k]);
    }
    return den == 0.0 ? 1.0 : num / den;
}

// Which ends of a line through the pixel at (r, c) with buffer step s reach `reach` samples without leaving the
// plane. The step is read as a row and column move (1 along a row, W along a column, W + 1 and W - 1 along the
// diagonals), so a line never continues on the other end of a neighbouring row.
struct LineSides {
    bool back = false;
    bool forward = false;
};

inline LineSides lineSides(long long r, long long c, ptrdiff_t s, int rows, int columns, int reach) noexcept {
    LineSides out;
    if (columns <= 0 || rows <= 0)
        return out;
    long long dr, dc;
    const ptrdiff_t W = columns;
    if (s == 1 || s == -1) { // the usual steps first: no division in the hot path
        dr = 0;
        dc = s;
    } else if (s == W || s == -W) {
        dr = s / W;
        dc = 0;
    } else if (s == W + 1 || s == -(W + 1)) {
        dr = dc = s > 0 ? 1 : -1;
    } else if (s == W - 1 || s == 1 - W) {
        dr = s > 0 ? 1 : -1;
        dc = -dr;
    } else {
        dr = s / W;
        dc = s - dr * W;
        if (dc > W / 2) {
            ++dr;
            dc -= W;
        } else if (dc < -(W / 2)) {
            --dr;
            dc += W;
        }
    }
    const long long rb = r - reach * dr, cb = c - reach * dc, rf = r + reach * dr, cf = c + reach * dc;
    out.back = rb >= 0 && rb < rows && cb >= 0 && cb < columns;
    out.forward = rf >= 0 && rf < rows && cf >= 0 && cf < columns;
    return out;
}

} // namespace dlx::defects::kern
