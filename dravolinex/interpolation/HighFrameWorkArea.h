#pragma once

#include "dravolinex/foundation/CBereich.h"

// Work-area rules shared by the high-frame classes that keep two of every M raw columns (the A, B and D lines
// and the fixed mode-12 classes).
namespace hfgeom {

// Raw work area (first row, first column, rows, columns) and output work area of one call.
struct WorkArea {
    long long fr = 0, fc = 0, n = 0, m = 0;
    long long fy = 0, fx = 0, ny = 0, nx = 0;
};

inline long long Even(long long v) {
    return v - v % 2;
}

// The raw part: first row and column on the phase's red pixel inside the region, at least raw row 2 and raw
// column minFirstColumn (raised by M); whole row pairs ending two rows above the frame's last row and whole
// groups of M columns ending left of its last column. Closed forms of the stepping loops, in 64 bits. False
// when no row pair or group is left.
inline bool RawWorkArea(const CBereich_Offset& region, long long rawRows, long long w, long long M,
                        long long minFirstColumn, WorkArea& a) {
    a = WorkArea{};
    const long long r0 = region.firstRow, c0 = region.firstColumn;
    const int phase = region.phase & 3;
    long long fr = Even(r0) + ((phase >> 1) & 1);
    long long fc = Even(c0) + (phase & 1);
    if (fc < c0)
        fc += 2;
    if (fr < r0)
        fr += 2;
    if (fr <= 1)
        fr += ((1 - fr) / 2 + 1) * 2;
    if (fc < minFirstColumn)
        fc += ((minFirstColumn - 1 - fc) / M + 1) * M;
    long long n = Even(region.height());
    const long long width = region.width();
    long long m = width - width % M;
    if (fr + n > rawRows - 2)
        n -= ((fr + n - (rawRows - 2)) + 1) / 2 * 2;
    if (fc + m >= w)
        m -= ((fc + m - w + 1) + M - 1) / M * M;
    if (n < 2 || m < M)
        return false;
    a.fr = fr;
    a.fc = fc;
    a.n = n;
    a.m = m;
    return true;
}

// The narrow output (one column pair per group of M = 2H raw columns): output row fr - r0, column (fc - c0) / H,
// clamped to the output matrix in steps of 2; then the raw area follows the output. False when no cell is left.
inline bool NarrowOutput(const CBereich_Offset& region, long long H, long long outRows, long long oc, WorkArea& a) {
    const long long fy = a.fr - region.firstRow, fx = (a.fc - region.firstColumn) / H;
    long long ny = a.n, nx = a.m / H;
    if (fy + ny > outRows)
        ny -= ((fy + ny - outRows) + 1) / 2 * 2;
    if (fx + nx > oc)
        nx -= ((fx + nx - oc) + 1) / 2 * 2;
    if (ny < 2 || nx < 2)
        return false;
    a.n = ny;
    a.m = H * nx;
    a.fy = fy;
    a.fx = fx;
    a.ny = ny;
    a.nx = nx;
    return true;
}

} // namespace hfgeom
