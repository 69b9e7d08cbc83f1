#pragma once

// Family-private kernels of the row and column filters: one running window sum along a line with the mirrored
// extension (x[-k] = x[k], x[L-1+k] = x[L-1-k]). Callers have checked 2r + 1 <= L - 2.

#include <cstddef>
#include <cstdint>

namespace dlx::rowk {

// Calls emit(j, s) for j = 0 .. L - 1 with s = sum of v(m(j + k)), k = -r .. r. v returns the summed term of a
// line position (a sample, or a sample times its weight); sums are 64-bit, so no window of 16-bit products can
// overflow. The running sum adds the entering term and drops the leaving one: a constant cost per output.
template <class V, class E> inline void runningWindow(ptrdiff_t L, ptrdiff_t r, V v, E emit) {
    uint64_t s = v(0);
    for (ptrdiff_t k = 1; k <= r; ++k)
        s += 2 * uint64_t{v(k)};
    emit(0, s);
    // Unsigned wrap-around in the step is intended: the window sum itself never goes negative.
    for (ptrdiff_t j = 1; j <= r; ++j) {
        s += uint64_t{v(j + r)} - uint64_t{v(r + 1 - j)};
        emit(j, s);
    }
    const ptrdiff_t midEnd = L - r;
    for (ptrdiff_t j = r + 1; j < midEnd; ++j) {
        s += uint64_t{v(j + r)} - uint64_t{v(j - 1 - r)};
        emit(j, s);
    }
    for (ptrdiff_t j = midEnd; j < L; ++j) {
        s += uint64_t{v(2 * (L - 1) - j - r)} - uint64_t{v(j - 1 - r)};
        emit(j, s);
    }
}

// floor(a / b) for b >= 1, in 32 bits when the dividend allows (the common case, and a faster division).
inline uint64_t quotient(uint64_t a, uint64_t b) noexcept {
    if ((a >> 32) == 0 && (b >> 32) == 0)
        return static_cast<uint32_t>(a) / static_cast<uint32_t>(b);
    return a / b;
}

} // namespace dlx::rowk
