#pragma once

#include "dravolinex/foundation/CI2Matrix.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dlx {

namespace detail {

// Source of the pixel d + 1 positions outside the edge e of a valid run of n pixels that extends from e in the
// direction inward (+1 or -1): the edge repeated, then the run walked inward, and where the border is wider than
// the run it reflects again at the far edge (period 2n), so no source leaves the run.
inline long long MirrorSource(long long e, long long inward, long long d, long long n) noexcept {
    const long long m = d % (2 * n);
    return m < n ? e + inward * m : e + inward * (2 * n - 1 - m);
}

} // namespace detail

// Fills everything of the plane outside the valid area (rows ya..yb, columns xa..xb, inclusive) with the mirror
// of the area, the edge row and column repeated: rows above and below first (valid columns only), then the
// columns left and right on every row. Where the border is not wider than the area this is the plain mirror
// (row ya - 1 - i := row ya + i); wider borders keep reflecting inside the area. Nothing is written when the
// area is empty or does not lie inside the plane.
inline void MirrorAroundValidArea(CI2Matrix* plane, int ya, int yb, int xa, int xb) noexcept {
    if (!plane || !plane->data || ya < 0 || xa < 0 || yb < ya || xb < xa || yb >= plane->rows || xb >= plane->columns)
        return;
    const long long rows = plane->rows, cols = plane->columns;
    const long long h = (long long)yb - ya + 1, w = (long long)xb - xa + 1;
    uint16_t* p = plane->data;
    const size_t validBytes = size_t(w) * sizeof(uint16_t);
    auto row = [p, cols](long long r) { return p + r * cols; };
    for (long long d = 0; d < ya; ++d)
        std::memcpy(row(ya - 1 - d) + xa, row(detail::MirrorSource(ya, 1, d, h)) + xa, validBytes);
    for (long long d = 0; yb + 1 + d < rows; ++d)
        std::memcpy(row(yb + 1 + d) + xa, row(detail::MirrorSource(yb, -1, d, h)) + xa, validBytes);
    for (long long r = 0; r < rows; ++r) {
        uint16_t* q = row(r);
        if (xa <= w && cols - 1 - xb <= w) {
            // The usual case: both borders within one reflection.
            for (long long d = 0; d < xa; ++d)
                q[xa - 1 - d] = q[xa + d];
            for (long long d = 0; xb + 1 + d < cols; ++d)
                q[xb + 1 + d] = q[xb - d];
        } else {
            for (long long d = 0; d < xa; ++d)
                q[xa - 1 - d] = q[detail::MirrorSource(xa, 1, d, w)];
            for (long long d = 0; xb + 1 + d < cols; ++d)
                q[xb + 1 + d] = q[detail::MirrorSource(xb, -1, d, w)];
        }
    }
}

} // namespace dlx
