#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

// Green rules shared by the high-frame variants. Arguments are raw values around a red or blue site with value
// c: u/d one row up/down, l/r one column left/right, uu/dd/ll/rr two away (the same colour as c).
namespace hfgreen {

inline int64_t AbsDiff(int64_t a, int64_t b) {
    return a > b ? a - b : b - a;
}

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

namespace hfgreen {

inline int32_t Mean4(int32_t u, int32_t d, int32_t l, int32_t r) {
    return (u + d + l + r) / 4;
}

// Each direction's mean weighted by the other direction's difference; U where both differences are 0.
inline int32_t RatioWeighted(int32_t u, int32_t d, int32_t l, int32_t r) {
    const int64_t dv = AbsDiff(u, d), dh = AbsDiff(r, l), sum = dv + dh;
    if (sum <= 0)
        return u;
    return int32_t((dh * ((u + d) / 2) + dv * ((l + r) / 2)) / sum);
}

// The smaller gradient's mean; both when equal.
inline int32_t ByGradient(int64_t gv, int64_t gh, int32_t u, int32_t d, int32_t l, int32_t r) {
    if (gv > gh)
        return (l + r) / 2;
    if (gv < gh)
        return (u + d) / 2;
    return Mean4(u, d, l, r);
}

// gv = |uu+dd-2c| + |u-d|, gh likewise.
inline int32_t SecondDerivative(int32_t c, int32_t u, int32_t d, int32_t l, int32_t r, int32_t uu, int32_t dd,
                                int32_t ll, int32_t rr) {
    const int64_t gv = AbsDiff(int64_t(uu) + dd, 2LL * c) + AbsDiff(u, d);
    const int64_t gh = AbsDiff(int64_t(rr) + ll, 2LL * c) + AbsDiff(r, l);
    return ByGradient(gv, gh, u, d, l, r);
}

// Gradients as GradientWeighted, the smaller one's mean.
inline int32_t MaxOfThree(int32_t c, int32_t u, int32_t d, int32_t l, int32_t r, int32_t uu, int32_t dd, int32_t ll,
                          int32_t rr) {
    const int64_t gv = std::max({AbsDiff(uu, c), AbsDiff(dd, c), AbsDiff(u, d)}) + AbsDiff(int64_t(uu) + dd, 2LL * c);
    const int64_t gh = std::max({AbsDiff(rr, c), AbsDiff(ll, c), AbsDiff(r, l)}) + AbsDiff(int64_t(rr) + ll, 2LL * c);
    return ByGradient(gv, gh, u, d, l, r);
}

// Shift that stands in for the division by gv + gh: 1 below 3, else 1 + the bit length of i / 3, up to 14 at
// 24575, the largest index 16-bit data reach; 0 beyond.
constexpr int ShiftFor(int i) {
    if (i < 0 || i > 24575)
        return 0;
    if (i < 3)
        return 1;
    return 1 + int(std::bit_width(unsigned(i) / 3u));
}

// Gradient-weighted with a shift in place of the division: gv, gh as GradientWeighted, each >> 4. In 32 bits:
// for 16-bit data gv, gh <= 12287 and |ah - av| <= 65535, so the products stay below 2^30.
inline int32_t ShiftWeighted(int32_t c, int32_t u, int32_t d, int32_t l, int32_t r, int32_t uu, int32_t dd, int32_t ll,
                             int32_t rr) {
    auto abs32 = [](int32_t v) { return v < 0 ? -v : v; };
    const int32_t gv = (std::max(std::max(abs32(uu - c), abs32(dd - c)), abs32(u - d)) + abs32(uu + dd - 2 * c)) >> 4;
    const int32_t gh = (std::max(std::max(abs32(rr - c), abs32(ll - c)), abs32(r - l)) + abs32(rr + ll - 2 * c)) >> 4;
    const int32_t av = (u + d) / 2, ah = (l + r) / 2;
    const int shift = ShiftFor(std::min(gv + gh, 24575));
    if (gv < gh)
        return av + ((gv * (ah - av)) >> shift);
    if (gv > gh)
        return ah + ((gh * (av - ah)) >> shift);
    return Mean4(u, d, l, r);
}

} // namespace hfgreen
