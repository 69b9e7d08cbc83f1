#pragma once

#include <algorithm>
#include <cstdint>

// Green rules shared by the high-frame variants. Arguments are raw values around a red or blue site with value
// c: u/d one row up/down, l/r one column left/right, uu/dd/ll/rr two away (the same colour as c).
namespace hfgreen {

inline int64_t AbsDiff(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

// Edge-directed: the pair along the smaller difference; both when equal.
//      u
//   l  c  r     dv = |u - d|, dh = |r - l|
//      d
inline uint32_t EdgeDirected(uint32_t u, uint32_t d, uint32_t l, uint32_t r) {
    const int64_t dv = AbsDiff(u, d), dh = AbsDiff(r, l);
    if (dv < dh)
        return (u + d) / 2;
    if (dh < dv)
        return (l + r) / 2;
    return (u + d + l + r) / 4;
}

// Gradient-weighted: the vertical mean weighted by the horizontal gradient and the other way round.
//   gv = max(|uu-c|, |dd-c|, |u-d|) + |uu+dd-2c|, gh likewise; products in 64 bits (16-bit data passes 2^31).
inline int32_t GradientWeighted(int32_t c, int32_t u, int32_t d, int32_t l, int32_t r, int32_t uu, int32_t dd,
                                int32_t ll, int32_t rr) {
    const int64_t gv = std::max({AbsDiff(uu, c), AbsDiff(dd, c), AbsDiff(u, d)}) + AbsDiff(int64_t(uu) + dd, 2LL * c);
    const int64_t gh = std::max({AbsDiff(rr, c), AbsDiff(ll, c), AbsDiff(r, l)}) + AbsDiff(int64_t(rr) + ll, 2LL * c);
    if (gv + gh <= 0)
        return (u + d + r + l) >> 2;
    return int32_t((gh * ((u + d) >> 1) + gv * ((r + l) >> 1)) / (gv + gh));
}

} // namespace hfgreen
