#pragma once

// Row forms of the integer colour-difference steps: each function does the work of one cell step at n sites of
// a row, p[0], p[2], ..., p[2 (n - 1)], bit for bit as the cell step (ColourDifferenceSteps.h), in branch-free
// loops the compiler vectorises. They are compiled twice, for the x86-64 baseline and, where the processor has
// it, for AVX2; the choice is made once per call of the interpolation.

#include <cstddef>
#include <cstdint>

namespace dlx::cdiff {

struct DifferenceRows {
    // FarbDifferenzInterpolationGanzzahl at n sites of one plane along a and b (reads never overlap the
    // sites written: they lie on the other colour's or on green sites).
    void (*interpolation)(uint16_t* p, const uint16_t* g, ptrdiff_t n, ptrdiff_t a, ptrdiff_t b) noexcept;
};

// The baseline forms, or the widest the processor runs when `wide` is true.
const DifferenceRows& SelectDifferenceRows(bool wide) noexcept;

} // namespace dlx::cdiff
