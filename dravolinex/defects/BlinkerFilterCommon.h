#pragma once

#include "dravolinex/foundation/CI2Matrix.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Shared by the two same-colour contrast filters.
namespace dlx::defects::blinker {

inline bool usablePair(const CI2Matrix* in, const CI2Matrix* out) noexcept {
    if (!in || !out || !in->sameSize(*out) || in->rows < 0 || in->columns < 0)
        return false;
    const bool hasPixels = in->rows > 0 && in->columns > 0;
    return !hasPixels || (in->data && out->data);
}

inline void clearPlane(CI2Matrix* p) noexcept {
    if (p->data && p->rows > 0 && p->columns > 0)
        std::memset(p->data, 0, sizeof(uint16_t) * size_t(p->rows) * size_t(p->columns));
}

// |x - n| * 1024 and the denominator min(x, n) + k, so that rel > t <=> num >= (t + 1) den without a division.
struct Contrast {
    int64_t num;
    int64_t den;
    int64_t rel() const noexcept { return num / den; }
};
inline Contrast contrast(int x, int n, int64_t k) noexcept {
    const int d = x > n ? x - n : n - x;
    return {int64_t(d) * 1024, int64_t(x < n ? x : n) + k};
}

// Neighbour offsets in the filters' order W, N, NE, NW, E, S, SW, SE for a row stride s.
inline void neighbourOffsets(ptrdiff_t s, ptrdiff_t off[8]) noexcept {
    off[0] = -2;
    off[1] = -2 * s;
    off[2] = -2 * s + 2;
    off[3] = -2 * s - 2;
    off[4] = 2;
    off[5] = 2 * s;
    off[6] = 2 * s - 2;
    off[7] = 2 * s + 2;
}

inline uint16_t saturate16(int64_t v) noexcept {
    return v > 65535 ? uint16_t(65535) : uint16_t(v);
}

} // namespace dlx::defects::blinker
