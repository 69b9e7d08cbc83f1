#pragma once

#include "dravolinex/foundation/SafeMath.h"

#include <cstdint>

// The sieve block's four (low, high) int pairs as (centre, width) pairs: low = centre - width / 2 and
// high = centre + width / 2, back centre = (low + high) / 2 and width = high - low, every halving truncating
// toward zero. Sums run in 64 bits and saturate to the int range.
namespace dlx::adapters {

inline constexpr int kSievePairs = 4;

inline void PairsToLowHigh(const int* pairs, int* ints, int first, int count) noexcept {
    for (int k = first; k < first + count; ++k) {
        const long long centre = pairs[2 * k], half = pairs[2 * k + 1] / 2;
        ints[2 * k] = ClampTo<int>(centre - half, INT32_MIN, INT32_MAX);
        ints[2 * k + 1] = ClampTo<int>(centre + half, INT32_MIN, INT32_MAX);
    }
}

inline void LowHighToPairs(const int* ints, int* pairs) noexcept {
    for (int k = 0; k < kSievePairs; ++k) {
        const long long low = ints[2 * k], high = ints[2 * k + 1];
        pairs[2 * k] = static_cast<int>((low + high) / 2);
        pairs[2 * k + 1] = ClampTo<int>(high - low, INT32_MIN, INT32_MAX);
    }
}

} // namespace dlx::adapters
