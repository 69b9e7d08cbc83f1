#pragma once

// Row forms of the integer colour-difference steps: each function does the work of one cell step at n sites of
// a row, p[0], p[2], ..., p[2 (n - 1)], bit for bit as the cell step (ColourDifferenceSteps.h), in branch-free
// loops the compiler vectorises, and in explicit vectors for each wider target of CpuDispatch.h.

#include "dravolinex/foundation/CpuDispatch.h"

#include <cstddef>
#include <cstdint>

namespace dlx::cdiff {

struct DifferenceRows {
    // FarbDifferenzInterpolationGanzzahl at n sites of one plane along a and b (reads never overlap the
    // sites written: they lie on the other colour's or on green sites).
    void (*interpolation)(uint16_t* p, const uint16_t* g, ptrdiff_t n, ptrdiff_t a, ptrdiff_t b) noexcept;
    // The same in two planes at the same sites (one green).
    void (*interpolationPair)(uint16_t* p1, uint16_t* p2, const uint16_t* g, ptrdiff_t n, ptrdiff_t a,
                              ptrdiff_t b) noexcept;
    // FarbDifferenzAnpassung at n raw sites s[0] (raw columns sr) with their greens g[0] (plane columns gr),
    // stored to out[0].
    void (*adaptation)(const uint16_t* s, const uint16_t* g, uint16_t* out, ptrdiff_t n, ptrdiff_t sr,
                       ptrdiff_t gr) noexcept;
    // FarbDifferenzKruemmungsreduktion of n sites p[0] to out[0] (out lies on sites p never reads).
    void (*curvatureReduction)(const uint16_t* p, uint16_t* out, ptrdiff_t n, ptrdiff_t sh, ptrdiff_t sv) noexcept;
    // FarbAddition at m consecutive positions p[0..m) on the greens g[0..m).
    void (*addition)(uint16_t* p, const uint16_t* g, ptrdiff_t m, int hi) noexcept;
};

// The forms of target t (of a narrower one where t's are not built).
const DifferenceRows& DifferenceRowsFor(cpu::Target t) noexcept;

} // namespace dlx::cdiff
