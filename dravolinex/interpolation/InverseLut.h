#pragma once

#include "dravolinex/foundation/Export.h"

#include <atomic>

namespace dlx {

// Entries of the process-wide reciprocal table: entry 0 is 1.0, entry i is 1/i rounded to float.
inline constexpr int kInverseLutSize = 262144;

// Set once the table is complete; never cleared.
extern std::atomic<bool> InverLutInit;

} // namespace dlx

// Returns the process-wide reciprocal table (kInverseLutSize entries), filling it on the first call.
// Safe to call from several threads at once: every caller receives the completed table, which never
// changes afterwards.
DLX_API const float* GetInverseLut();

namespace dlx {

// inv[s] of the hue steps: the table entry, or 1/s computed directly past the table's end.
// Weight sums are never negative; a negative one is treated like 0 (entry 0 = 1.0).
inline float InverseOf(const float* lut, long long s) noexcept {
    if (s < kInverseLutSize)
        return lut[s < 0 ? 0 : s];
    return static_cast<float>(1.0 / static_cast<double>(s));
}

} // namespace dlx
