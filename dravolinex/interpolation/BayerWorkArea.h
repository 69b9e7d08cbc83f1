#pragma once

#include <algorithm>
#include <cstdint>

namespace dlx {

// The Bayer-aligned part of a region that the interpolation passes walk in 2 x 2 cells: its first row and
// column lie on the red site, height and width are even, and it lies inside both the region and the raw
// frame. The output offset places the area's first pixel in planes of the region's size.
struct BayerWorkArea {
    int firstRow = 0;
    int firstColumn = 0;
    int height = 0;
    int width = 0;
    int outRowOffset = 0;
    int outColumnOffset = 0;
};

namespace detail {

// Smallest multiple of 2 that is at least v (v >= 0).
inline constexpr int64_t EvenCeil(int64_t v) noexcept {
    return v + (v & 1);
}

// Coordinates of far-away regions are pulled into +-2^30: every real frame lies well inside, and the passes can
// then shrink and shift the area without leaving the int range.
inline constexpr int SaturateInt(int64_t v) noexcept {
    constexpr int64_t kLimit = int64_t(1) << 30;
    return static_cast<int>(std::clamp<int64_t>(v, -kLimit, kLimit));
}

} // namespace detail

// Aligns the inclusive region (r0, c0)-(r1, c1) with Bayer phase `phase` (bit 0 column parity, bit 1 row
// parity of the red sites) to a raw frame of rawRows x rawColumns. Remainders are taken toward zero, as in
// the loops this replaces ("while first < 0: first += 2" and the like); the steps run in closed form so that
// far-away regions cost nothing. An area without a complete cell has height or width <= 0.
inline BayerWorkArea AlignBayerWorkArea(int r0, int c0, int r1, int c1, int phase, int rawRows,
                                        int rawColumns) noexcept {
    using detail::EvenCeil;
    const int64_t R0 = r0, C0 = c0, R1 = r1, C1 = c1;
    int64_t firstCol = (C0 - C0 % 2) + (phase & 1);
    int64_t firstRow = (R0 - R0 % 2) + ((phase >> 1) & 1);
    if (firstCol < C0)
        firstCol += 2;
    if (firstRow < R0)
        firstRow += 2;
    int64_t height = R1 - R0 + 1;
    int64_t width = C1 - C0 + 1;
    height -= height % 2;
    width -= width % 2;
    if (firstRow + height > R1 + 1)
        height -= EvenCeil(firstRow + height - (R1 + 1));
    if (firstCol + width > C1 + 1)
        width -= EvenCeil(firstCol + width - (C1 + 1));
    int64_t lastRow = firstRow + height - 1;
    int64_t lastCol = firstCol + width - 1;
    if (firstRow < 0)
        firstRow += EvenCeil(-firstRow);
    if (firstCol < 0)
        firstCol += EvenCeil(-firstCol);
    if (lastRow >= rawRows)
        lastRow -= EvenCeil(lastRow - rawRows + 1);
    if (lastCol >= rawColumns)
        lastCol -= EvenCeil(lastCol - rawColumns + 1);
    BayerWorkArea a;
    a.firstRow = detail::SaturateInt(firstRow);
    a.firstColumn = detail::SaturateInt(firstCol);
    a.height = detail::SaturateInt(lastRow - firstRow + 1);
    a.width = detail::SaturateInt(lastCol - firstCol + 1);
    a.outRowOffset = detail::SaturateInt(firstRow - R0);
    a.outColumnOffset = detail::SaturateInt(firstCol - C0);
    return a;
}

} // namespace dlx
