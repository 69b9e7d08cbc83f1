#pragma once
// Row loops of the colour matrices and the raw factors, each built for the instruction sets of
// dravolinex/foundation/CpuDispatch.h; the ...For functions give a target's form. Every form gives the same
// bits as the baseline's.

#include "dravolinex/foundation/CpuDispatch.h"

#include <cstdint>

namespace pixelrows {

// The 3 x 3 fixed-point matrix: C_i = a[3i] min(r, max) + a[3i + 1] min(g, max) + a[3i + 2] min(b, max) in
// 32 bits; out_i = 0 for C_i < 0, max for C_i > threshold, else C_i >> shift.
using FixedMatrixRow = void (*)(const uint16_t* __restrict r, const uint16_t* __restrict g,
                                const uint16_t* __restrict b, uint16_t* __restrict o0, uint16_t* __restrict o1,
                                uint16_t* __restrict o2, int n, const int32_t a[9], int shift, int32_t threshold,
                                int32_t maxv);
FixedMatrixRow FixedMatrixRowFor(dlx::cpu::Target t) noexcept;

// The 3 x 6 matrix with cross terms in doubles: with S = R + G + B, out_i = 0 for S = 0, else
// m[3i] R + m[3i+1] G + m[3i+2] B + m[9+i] R G / S + m[12+i] R B / S + m[15+i] G B / S (in that order)
// truncated and limited to 0..max (NaN gives 0). Outputs may be the inputs (in place).
using CrossTermRow = void (*)(const uint16_t* r, const uint16_t* g, const uint16_t* b, uint16_t* o0, uint16_t* o1,
                              uint16_t* o2, int n, const double m[18], int32_t maxv);
CrossTermRow CrossTermRowFor(dlx::cpu::Target t) noexcept;

// The raw factor of two alternating channels (even columns f[0], o[0]; odd ones f[1], o[1]) on a contiguous
// row: e = src & mask, out = factor (e + offset) + 0.5 truncated, limited to 0..max (NaN gives 0), as a
// table of those values gives. Null on a target where the table is the faster way.
using FactorRow = void (*)(const uint16_t* __restrict src, uint16_t* __restrict out, int n, const double f[2],
                           const int o[2], uint32_t mask, int32_t maxv);
FactorRow FactorRowFor(dlx::cpu::Target t) noexcept;

} // namespace pixelrows
