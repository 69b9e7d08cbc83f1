#pragma once

// Family-private kernels of the cluster searches: the two-channel running mean of a row walk, the region table
// growth, and a fast skip over unmarked bytes. A row walk runs from an origin pixel in direction Dir (+1 forward
// from the first pixel, -1 backward from the last); sample k of the walk is origin[Dir * k], so pixels at even k
// belong to channel A and at odd k to channel B.

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/SafeMath.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dlx::defects::cluster {

// Band factors in the order of the thresholds: mark above, update above, mark below, update below.
struct Bands {
    double f[4];
};

// Running mean of one channel and its four absolute thresholds (band factor x mean).
struct MeanChannel {
    double mean;
    double t[4];
};

inline void setThresholds(MeanChannel& ch, const Bands& b) noexcept {
    for (int i = 0; i < 4; ++i)
        ch.t[i] = b.f[i] * ch.mean;
}

// One sample: true when it is marked; an unmarked sample inside the update band moves the mean.
inline bool meanStep(MeanChannel& ch, double v, double w, double w1, const Bands& b) noexcept {
    const double d = v - ch.mean;
    if (d > ch.t[0] || d < -ch.t[2])
        return true;
    if (d < ch.t[1] && d > -ch.t[3]) {
        ch.mean = w * ch.mean + w1 * v;
        setThresholds(ch, b);
    }
    return false;
}

// Start of a row walk: means of a 10-sample window, restarted after the last pair holding an outlier while the
// window still ends before the row's end. n is the walk length (at least 10). Returns s + 10.
template <int Dir> int initMeans(const uint16_t* origin, int n, MeanChannel ch[2], const Bands& b) noexcept {
    int s = 0;
    for (;;) {
        long long sum[2] = {0, 0};
        for (int k = 0; k < 10; ++k)
            sum[k & 1] += origin[Dir * (s + k)];
        for (int i = 0; i < 2; ++i) {
            ch[i].mean = static_cast<double>(sum[i]) / 5.0;
            setThresholds(ch[i], b);
        }
        int last = -1;
        for (int k = 0; k < 10; ++k) {
            const MeanChannel& c = ch[k & 1];
            const double d = origin[Dir * (s + k)] - c.mean;
            if (d > c.t[0] || d < -c.t[2])
                last = k;
        }
        if (last < 0)
            break;
        s += (last | 1) + 1; // the pair after the last pair holding an outlier
        if (!(s + 10 < n))
            break;
    }
    return s + 10;
}

// Marks samples from..n-1 of a walk (marks may be null: then only the means move). A trailing single sample is
// channel A alone.
template <int Dir>
void markMeans(const uint16_t* origin, uint8_t* marks, int from, int n, MeanChannel ch[2], double w,
               const Bands& b) noexcept {
    const double w1 = 1.0 - w;
    MeanChannel a = ch[0], c = ch[1];
    int k = from;
    for (; k + 1 < n; k += 2) {
        if (meanStep(a, origin[Dir * k], w, w1, b))
            marks[Dir * k] = 1;
        if (meanStep(c, origin[Dir * (k + 1)], w, w1, b))
            marks[Dir * (k + 1)] = 1;
    }
    if (k < n && meanStep(a, origin[Dir * k], w, w1, b))
        marks[Dir * k] = 1;
    ch[0] = a;
    ch[1] = c;
}

// Histogram bin of a deviation d from mean m: 0.1 % of the mean per bin, bin 1000 without deviation.
inline int histogramBin(double d, double m, int n) noexcept {
    if (m == 0.0)
        m += 0.001;
    const int bin = SaturateToInt((d / m + 1.0) * 1000.0);
    return bin < 0 ? 0 : (bin >= n ? n - 1 : bin);
}

// First index >= c below n whose byte is non-zero, or n.
inline int nextNonZero(const uint8_t* row, int c, int n) noexcept {
    while (c + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, row + c, 8);
        if (w)
            break;
        c += 8;
    }
    while (c < n && !row[c])
        ++c;
    return c;
}

inline constexpr int kRegionCapacity = 30000;

// 1 when a mark of the region's rectangle within distance L of (r, c) is non-zero (0 for an empty rectangle).
// Coordinates index marks with the given row stride.
inline int regionTest(const CBereich& g, int r, int c, int L, const uint8_t* marks, ptrdiff_t stride) noexcept {
    const long long r0 = std::max<long long>(g.firstRow, (long long)r - L);
    const long long r1 = std::min<long long>((long long)r + L, g.lastRow);
    const long long c0 = std::max<long long>(g.firstColumn, (long long)c - L);
    const long long c1 = std::min<long long>((long long)c + L, g.lastColumn);
    if (r0 > r1 || c0 > c1)
        return 0;
    for (long long y = r0; y <= r1; ++y) {
        const uint8_t* p = marks + y * stride;
        for (long long x = c0; x <= c1; ++x)
            if (p[x])
                return 1;
    }
    return 0;
}

// Removes region i by moving the last one into its slot: the new count, or -1 when i is not an open region.
inline int removeRegion(CBereich* regions, int& count, int i) noexcept {
    if (i < 0 || i >= count)
        return -1;
    --count;
    regions[i] = regions[count];
    return count;
}

inline void extendTo(CBereich& g, int r, int c) noexcept {
    if (c < g.firstColumn)
        g.firstColumn = c;
    else if (c > g.lastColumn)
        g.lastColumn = c;
    if (r < g.firstRow)
        g.firstRow = r;
    else if (r > g.lastRow)
        g.lastRow = r;
}

// Adds the marked pixel (r, c) to the open regions: a new region, the one region within reach extended, or the
// regions within reach joined into the first of them. A full table reuses its last slot.
template <class Test> void growRegions(CBereich* regions, int& count, int* matches, int r, int c, Test test) noexcept {
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (test(regions[i]))
            matches[n++] = i;
    if (n == 0) {
        regions[count] = CBereich{r, c, r, c};
        if (++count == kRegionCapacity)
            count = kRegionCapacity - 1;
        return;
    }
    CBereich& g = regions[matches[0]];
    extendTo(g, r, c);
    for (int j = 1; j < n; ++j) {
        const CBereich& o = regions[matches[j]];
        g.firstRow = std::min(g.firstRow, o.firstRow);
        g.firstColumn = std::min(g.firstColumn, o.firstColumn);
        g.lastRow = std::max(g.lastRow, o.lastRow);
        g.lastColumn = std::max(g.lastColumn, o.lastColumn);
    }
    for (int j = n - 1; j >= 1; --j)
        removeRegion(regions, count, matches[j]);
}

} // namespace dlx::defects::cluster
