#pragma once

#include <cstddef>
#include <cstdint>

// Cell step of 041 and 042, cell by cell in walk order (each cell reads greens of the cell to its left that
// the same row pair has just written). p points at the cell's red site R in the raw frame (stride S), o at the
// same site in the output planes (stride T). "/" truncates toward zero.
//
//            x-3 x-2 x-1  x  x+1
//   y-3       b   g   b   g
//   y-2       g   R   g   R
//   y-1       b   g   b   g
//   y         g   R   g  [R   g]
//   y+1           g   b  [g   b]
//
//   1. G at R := mean of its four greens >> 2, G at b likewise (not clamped); 042 adds B at R := mean of the
//      four diagonal blues, R at b := mean of the four diagonal reds.
//   2. G at (y, x-1) and 3. G at (y-1, x): the two-green mean along the smoother second difference plus a
//      quarter of it (ties vertical), clamped.
//   4./5. (041) red and blue of the cell above-left: measured value copied, the others G + mean of the colour
//      differences of the surrounding measured sites; (042) from the bilinear estimates instead.
namespace dlx::singlepass {

inline int Clamp041(int v, int lo, int hi) noexcept {
    return v < lo ? lo : (v > hi ? hi : v);
}

template <bool kBilinear>
inline void Cell041(const uint16_t* p, uint16_t* R, uint16_t* G, uint16_t* B, ptrdiff_t o, ptrdiff_t S, ptrdiff_t T,
                    int lo, int hi) noexcept {
    const auto abs = [](int v) { return v < 0 ? -v : v; };
    const uint16_t* q = p + S + 1; // blue site
    G[o] = uint16_t((p[-1] + p[1] + p[-S] + p[S]) >> 2);
    G[o + T + 1] = uint16_t((q[-1] + q[1] + q[-S] + q[S]) >> 2);
    if constexpr (kBilinear) {
        B[o] = uint16_t((p[-S - 1] + p[-S + 1] + p[S - 1] + p[S + 1]) >> 2);
        R[o + T + 1] = uint16_t((q[-S - 1] + q[-S + 1] + q[S - 1] + q[S + 1]) >> 2);
    }
    {
        const int v = p[-1];
        const int dh = 2 * v - (p[-3] + p[1]);
        const int dv = 2 * v - (p[-1 - 2 * S] + p[-1 + 2 * S]);
        const int g =
            abs(dh) < abs(dv) ? ((G[o - 2] + G[o]) >> 1) + dh / 4 : ((G[o - T - 1] + G[o + T - 1]) >> 1) + dv / 4;
        G[o - 1] = uint16_t(Clamp041(g, lo, hi));
    }
    {
        const int v = p[-S];
        const int dh = 2 * v - (p[-S - 2] + p[-S + 2]);
        const int dv = 2 * v - (p[-3 * S] + p[S]);
        const int g =
            abs(dh) < abs(dv) ? ((G[o - T - 1] + G[o - T + 1]) >> 1) + dh / 4 : ((G[o - 2 * T] + G[o]) >> 1) + dv / 4;
        G[o - T] = uint16_t(Clamp041(g, lo, hi));
    }
    const ptrdiff_t ul = o - 2 * T - 2, ur = o - 2 * T - 1, ll = o - T - 2, lr = o - T - 1;
    if constexpr (!kBilinear) {
        R[ul] = p[-2 * S - 2];
        const int c1 = p[-2 * S - 2] - G[ul], c2 = p[-2 * S] - G[o - 2 * T], c3 = p[-2] - G[o - 2], c4 = p[0] - G[o];
        R[ur] = uint16_t(Clamp041(G[ur] + (c1 + c2) / 2, lo, hi));
        R[ll] = uint16_t(Clamp041(G[ll] + (c1 + c3) / 2, lo, hi));
        R[lr] = uint16_t(Clamp041(G[lr] + (c1 + c2 + c3 + c4) / 4, lo, hi));
        B[lr] = p[-S - 1];
        const int d1 = p[-S - 1] - G[lr], d2 = p[-3 * S - 1] - G[o - 3 * T - 1], d3 = p[-S - 3] - G[o - T - 3],
                  d4 = p[-3 * S - 3] - G[o - 3 * T - 3];
        B[ur] = uint16_t(Clamp041(G[ur] + (d1 + d2) / 2, lo, hi));
        B[ll] = uint16_t(Clamp041(G[ll] + (d1 + d3) / 2, lo, hi));
        B[ul] = uint16_t(Clamp041(G[ul] + (d1 + d2 + d3 + d4) / 4, lo, hi));
    } else {
        const int e1 = B[ul] - G[ul], e2 = B[o - 2 * T] - G[o - 2 * T], e3 = B[o - 2] - G[o - 2], e4 = B[o] - G[o];
        B[ur] = uint16_t(Clamp041(G[ur] + (e1 + e2) / 2, lo, hi));
        B[ll] = uint16_t(Clamp041(G[ll] + (e1 + e3) / 2, lo, hi));
        B[lr] = uint16_t(Clamp041(G[lr] + (e1 + e2 + e3 + e4) / 4, lo, hi));
        const int f1 = R[lr] - G[lr], f2 = R[o - 3 * T - 1] - G[o - 3 * T - 1], f3 = R[o - T - 3] - G[o - T - 3],
                  f4 = R[o - 3 * T - 3] - G[o - 3 * T - 3];
        R[ur] = uint16_t(Clamp041(G[ur] + (f1 + f2) / 2, lo, hi));
        R[ll] = uint16_t(Clamp041(G[ll] + (f1 + f3) / 2, lo, hi));
        R[ul] = uint16_t(Clamp041(G[ul] + (f1 + f2 + f3 + f4) / 4, lo, hi));
    }
}

template <bool kBilinear>
inline void RowPair041(const uint16_t* raw, uint16_t* R, uint16_t* G, uint16_t* B, int cells, ptrdiff_t S, ptrdiff_t T,
                       int lo, int hi) noexcept {
    for (int i = 0; i < cells; ++i)
        Cell041<kBilinear>(raw + 2 * ptrdiff_t(i), R, G, B, 2 * ptrdiff_t(i), S, T, lo, hi);
}

} // namespace dlx::singlepass
