#pragma once

// Row forms of the green-side cell steps of the hue family, bit for bit as the steps in HueSteps.h and the
// variants that combine them, in branch-free loops the compiler vectorises. Each does the work of n cells of
// a row pair; the sites of a row lie 2 apart. Compiled for each target of CpuDispatch.h.
//
// Every form takes 0 <= lo <= hi <= 65535, as the engine's limits are.
//
// The reciprocal table is not read: inv[i] (i >= 1) is 1/i rounded to float from double, which equals the
// single-precision quotient 1.0f / i for every i below 2^24 (1/i lies at least 2^-48 of its size away from
// the midpoint of two floats, the double rounding error is below 2^-53 of it), and inv[0] = 1.

#include "dravolinex/foundation/CpuDispatch.h"

#include <cstddef>
#include <cstdint>

namespace dlx::hue {

struct HueRows {
    // Pass 2 of D013 and its successors at n red sites (blue: false) or blue sites (true): the site's colour
    // x[0] and its raw diagonals, the directional greens W0 at w0[0] (horizontal) and w0[1] (vertical) and at
    // the diagonal sites; writes the hue pairs at w1[0], w1[1], w2[0], w2[1]. rc raw, oc plane columns.
    void (*rawHues[2])(const uint16_t* x, const uint16_t* w0, uint16_t* w1, uint16_t* w2, ptrdiff_t n, ptrdiff_t rc,
                       ptrdiff_t oc, int lo, int hi) noexcept;
    // Pass 1: the clamped curvature estimates of n red or blue sites q[0] along the row (to w0[0]) and the
    // column (stride rc, to w0[1]).
    void (*curvature)(const uint16_t* q, uint16_t* w0, ptrdiff_t n, ptrdiff_t rc, int lo, int hi) noexcept;
    // A run of the second green stage: the self-weighted estimate (D012) of n sites q[0] to out[0].
    // With carry, the greens beside the sites are copied on the way, a word at a time: out[2i + 1] = carry[2i],
    // or (carryFirst) out[2i - 1] = carry[2i]; without it the samples between the sites are kept.
    void (*selfWeighted)(const uint16_t* q, uint16_t* out, const uint16_t* carry, bool carryFirst, ptrdiff_t n,
                         ptrdiff_t rc, int lo, int hi) noexcept;
    // Pass 3: the weighted green (GruenWichtung) of n sites from the work planes at w0, w1, w2 to out[0]; carry
    // as above.
    void (*weighting)(const uint16_t* w0, const uint16_t* w1, const uint16_t* w2, uint16_t* out, const uint16_t* carry,
                      bool carryFirst, ptrdiff_t n, ptrdiff_t oc) noexcept;
};

// The forms of target t (of a narrower one where t's are not built).
const HueRows& HueRowsFor(cpu::Target t) noexcept;

} // namespace dlx::hue
