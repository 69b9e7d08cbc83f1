#pragma once

#include "dravolinex/foundation/CpuDispatch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Row kernels of the single-pass edge-directed interpolations (017, 043 and the per-call 017_ZBS variants).
// They share one cell step and differ in the green rule and the clamp:
//
//   variant   green at blue          second-difference term   green clamped   colour differences use
//   017       own direction          yes                      [min, max]      the stored green
//   043       own direction          no                       table bounds    the unclamped mean
//   ZBS01     red pixel's direction  no                       no              the stored green
//   ZBS02     red pixel's direction  the red pixel's          [1, 16383]      the stored green
//   ZBS03     own direction          yes                      [1, 16383]      the stored green (= 017)
//
// Neighbourhood of the cell whose red site R is at raw (y, x); g are measured greens, b blues:
//
//            x-2 x-1  x  x+1 x+2 x+3
//   y-2       R   g   R   g
//   y-1       g   b   g   b
//   y         R   g  [R   g]  R
//   y+1       g   b  [g   b]  g   b
//   y+2           .   R   g
//   y+3                   b
//
// Green at R: second differences dh = 2R - (R[x-2] + R[x+2]), dv = 2R - (R[y-2] + R[y+2]); horizontal when
// |dh| < |dv| (ties vertical): (g[x-1] + g[x+1]) >> 1 (+ dh >> 2), else (g[y-1] + g[y+1]) >> 1 (+ dv >> 2).
// Green at B likewise with the blue pixels. Then, with colour differences c = measured - green:
//   R at (y, x-1)   := raw + (cR + cL) >> 1            R at (y-1, x)   := raw + (cR + cU) >> 1
//   R at (y-1, x-1) := G + (cUL + cR + cL + cU) >> 2
//   B at (y, x+1)   := raw + (cB + cBU) >> 1           B at (y+1, x)   := raw + (cB + cBL) >> 1
//   B at (y, x)     := gR + (cBUL + cB + cBU + cBL) >> 2
// Red at the cell's own green and blue sites is written by the cells to the right and below.
//
// The row pair runs in two loops: first the greens at red and blue of every cell (from raw only), then red and
// blue, which read the greens of this and the previous row pair. Since no step reads red or blue and the greens
// depend on raw alone, this gives the values of the cell-by-cell order, and both loops vectorise.
namespace dlx::singlepass {

struct Rule {
    bool redDirectionForBlue; // the blue pixel's green follows the red pixel's direction
    bool derivative;          // add a quarter of the second difference (the red one when redDirectionForBlue)
    bool clampGreen;          // store the green clamped
    bool storedGreenInDiffs;  // colour differences take the stored green (else the unclamped mean)
};

inline constexpr Rule k017{false, true, true, true};
inline constexpr Rule k043{false, false, true, false};
inline constexpr Rule kZbs01{true, false, false, true};
inline constexpr Rule kZbs02{true, true, true, true};
inline constexpr Rule kZbs03{false, true, true, true};

inline int Clamp(int v, int lo, int hi) noexcept {
    return std::min(std::max(v, lo), hi);
}

inline int Abs(int v) noexcept {
    return v < 0 ? -v : v;
}

// Unclamped greens at the cell's red (gR) and blue (gB) sites; r0 points at the red site, S is the raw stride.
template <Rule rule> inline void Greens(const uint16_t* r0, ptrdiff_t S, int& gR, int& gB) noexcept {
    const uint16_t* r1 = r0 + S;
    const int tl = r0[0], tr = r0[1], bl = r1[0], br = r1[1];
    const int dh = 2 * tl - (r0[-2] + r0[2]);
    const int dv = 2 * tl - (r0[-2 * S] + r0[2 * S]);
    const bool horizontal = Abs(dh) < Abs(dv);
    const int meanRh = (tr + r0[-1]) >> 1, meanRv = (bl + r0[-S]) >> 1;
    const int meanBh = (bl + r1[2]) >> 1, meanBv = (tr + r1[S + 1]) >> 1;
    if constexpr (rule.derivative) {
        gR = horizontal ? meanRh + (dh >> 2) : meanRv + (dv >> 2);
    } else {
        gR = horizontal ? meanRh : meanRv;
    }
    if constexpr (rule.redDirectionForBlue) {
        if constexpr (rule.derivative)
            gB = horizontal ? meanBh + (dh >> 2) : meanBv + (dv >> 2);
        else
            gB = horizontal ? meanBh : meanBv;
    } else {
        const int eh = 2 * br - (r1[-1] + r1[3]);
        const int ev = 2 * br - (r1[-2 * S + 1] + r1[2 * S + 1]);
        const bool blueHorizontal = Abs(eh) < Abs(ev);
        if constexpr (rule.derivative)
            gB = blueHorizontal ? meanBh + (eh >> 2) : meanBv + (ev >> 2);
        else
            gB = blueHorizontal ? meanBh : meanBv;
    }
}

// One row pair of `cells` cells. raw, R, G and B point at the first cell's red site in the raw frame (stride S)
// and in the output planes (stride T). Greens are clamped to [gLo, gHi], red and blue to [lo, hi] (all within
// 0..65535). Reads raw rows -2..+3 and columns -2..+3 around each cell, and the greens of the row pair above.
template <Rule rule>
[[gnu::always_inline]] inline void EdgeDirectedRowPair(const uint16_t* __restrict raw, uint16_t* __restrict R,
                                                       uint16_t* __restrict G, uint16_t* __restrict B, int cells,
                                                       ptrdiff_t S, ptrdiff_t T, int gLo, int gHi, int lo,
                                                       int hi) noexcept {
    uint16_t* __restrict g0 = G;
    uint16_t* __restrict g1 = G + T;
    // The planes are distinct buffers (the engine refuses shared ones): this loop writes only G, the next only
    // R and B.
#pragma GCC ivdep
    for (int i = 0; i < cells; ++i) {
        const ptrdiff_t c = 2 * ptrdiff_t(i);
        int gR, gB;
        Greens<rule>(raw + c, S, gR, gB);
        if constexpr (rule.clampGreen) {
            gR = Clamp(gR, gLo, gHi);
            gB = Clamp(gB, gLo, gHi);
        }
        g0[c] = uint16_t(gR);
        g0[c + 1] = raw[c + 1];
        g1[c] = raw[S + c];
        g1[c + 1] = uint16_t(gB);
    }

    const uint16_t* rm2 = raw - 2 * S;
    const uint16_t* rm1 = raw - S;
    const uint16_t* r0 = raw;
    const uint16_t* r1 = raw + S;
    const uint16_t* gm2 = G - 2 * T;
    const uint16_t* gm1 = G - T;
    const uint16_t* gc0 = G;
    const uint16_t* gc1 = G + T;
    uint16_t* __restrict rm1Out = R - T;
    uint16_t* __restrict r0Out = R;
    uint16_t* __restrict b0Out = B;
    uint16_t* __restrict b1Out = B + T;
#pragma GCC ivdep
    for (int i = 0; i < cells; ++i) {
        const ptrdiff_t c = 2 * ptrdiff_t(i);
        const int tl = r0[c], tr = r0[c + 1], bl = r1[c], br = r1[c + 1];
        int gR, gB;
        if constexpr (rule.storedGreenInDiffs) {
            gR = gc0[c];
            gB = gc1[c + 1];
        } else {
            Greens<rule>(raw + c, S, gR, gB);
        }
        const int cR = tl - gR;
        const int cL = r0[c - 2] - gc0[c - 2];
        const int cU = rm2[c] - gm2[c];
        const int cUL = rm2[c - 2] - gm2[c - 2];
        r0Out[c - 1] = uint16_t(Clamp(r0[c - 1] + ((cR + cL) >> 1), lo, hi));
        r0Out[c] = uint16_t(tl);
        rm1Out[c - 1] = uint16_t(Clamp(gm1[c - 1] + ((cUL + cR + cL + cU) >> 2), lo, hi));
        rm1Out[c] = uint16_t(Clamp(rm1[c] + ((cR + cU) >> 1), lo, hi));
        const int cB = br - gB;
        const int cBU = rm1[c + 1] - gm1[c + 1];
        const int cBL = r1[c - 1] - gc1[c - 1];
        const int cBUL = rm1[c - 1] - gm1[c - 1];
        b0Out[c] = uint16_t(Clamp(gR + ((cBUL + cB + cBU + cBL) >> 2), lo, hi));
        b0Out[c + 1] = uint16_t(Clamp(tr + ((cB + cBU) >> 1), lo, hi));
        b1Out[c] = uint16_t(Clamp(bl + ((cB + cBL) >> 1), lo, hi));
        b1Out[c + 1] = uint16_t(br);
    }
}

// The row pair compiled for each target of CpuDispatch.h; RowPairOf gives target t's.
using RowPairForm = void (*)(const uint16_t* __restrict, uint16_t* __restrict, uint16_t* __restrict,
                             uint16_t* __restrict, int, ptrdiff_t, ptrdiff_t, int, int, int, int) noexcept;
#define DLX_ROW_PAIR_FORM(name, target)                                                                                \
    template <Rule rule>                                                                                               \
    target void name(const uint16_t* __restrict raw, uint16_t* __restrict R, uint16_t* __restrict G,                   \
                     uint16_t* __restrict B, int cells, ptrdiff_t S, ptrdiff_t T, int gLo, int gHi, int lo,            \
                     int hi) noexcept {                                                                                \
        EdgeDirectedRowPair<rule>(raw, R, G, B, cells, S, T, gLo, gHi, lo, hi);                                        \
    }
DLX_ROW_PAIR_FORM(RowPairBaseline, )
#ifdef DLX_CPU_DISPATCH
DLX_ROW_PAIR_FORM(RowPairAvx2, DLX_TARGET_AVX2)
DLX_ROW_PAIR_FORM(RowPairAvx512, DLX_TARGET_AVX512)
#endif
#undef DLX_ROW_PAIR_FORM

template <Rule rule> RowPairForm RowPairOf(cpu::Target t) noexcept {
#ifdef DLX_CPU_DISPATCH
    if (t == cpu::Target::kAvx512)
        return RowPairAvx512<rule>;
    if (t == cpu::Target::kAvx2)
        return RowPairAvx2<rule>;
#else
    (void)t;
#endif
    return RowPairBaseline<rule>;
}

} // namespace dlx::singlepass
