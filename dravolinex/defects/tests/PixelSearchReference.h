#pragma once

#include "dravolinex/foundation/CI2Matrix.h"

#include <cstdlib>

namespace psr {

// The pixel search's measures of pixel (r, c) along direction (dr, dc), computed pixel by pixel.
struct Measure {
    int s, e, ab;
};

inline Measure measure(const CI2Matrix& m, int r, int c, int dr, int dc) {
    auto v = [&](int k) { return int(m.row(r + k * dr)[c + k * dc]); };
    const int a = v(-2) - (v(-3) + v(-1)) / 2;
    const int b = v(2) - (v(1) + v(3)) / 2;
    const int s = std::abs(a - b) + std::abs(v(-1) - v(1));
    const int P = (v(-1) + v(1)) / 2 + (a + b) / 2;
    return {s, P - v(0), std::abs(a - b)};
}

inline int directionClass(const Measure& m, int t1, int t2) {
    return m.s >= t1 ? 2 : (std::abs(m.e) > t2 ? 1 : 0);
}

// 0 none, 1 point, 2 column piece, 3 row piece, 4 undecided.
inline int kind(const CI2Matrix& m, int r, int c, int t1, int t2) {
    static const int kls[9] = {0, 3, 0, 2, 1, 2, 0, 3, 4};
    return kls[3 * directionClass(measure(m, r, c, 0, 1), t1, t2) + directionClass(measure(m, r, c, 1, 0), t1, t2)];
}

} // namespace psr
