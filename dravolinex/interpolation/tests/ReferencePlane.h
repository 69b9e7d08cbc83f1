#pragma once
// The plane and arithmetic of the whole-frame references: each value remembers the pass that wrote it, and
// every read or write outside the plane is a test failure (the reference must stay inside as the code must).

#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace dlx::testing::reference {

using i64 = long long;

// The single-precision value of 1/s; 1 for s = 0. (Above 2^24 a float does not hold s itself, so 1/s is
// formed in double and rounded once to single.)
inline float Inv(i64 s) {
    return s == 0 ? 1.0f : static_cast<float>(1.0 / static_cast<double>(s));
}
// Truncation toward zero; 64 bits hold every value these formulas reach (a quotient with a guide of 0 can
// leave the 32-bit range before it is clamped).
inline i64 TruncF(float v) {
    return static_cast<i64>(v);
}
inline i64 Abs(i64 v) {
    return v < 0 ? -v : v;
}

struct RefPlane {
    int rows, columns;
    std::vector<uint16_t> v;
    std::vector<uint8_t> writer; // the pass that wrote a value last (0: nobody)
    RefPlane(const Plane& p) : rows(p.rows), columns(p.columns), v(p.values), writer(v.size(), 0) {}
    RefPlane(int r, int c) : rows(r), columns(c), v(size_t(r) * size_t(c), 0), writer(v.size(), 0) {}
    i64 at(int y, int x) const {
        EXPECT_TRUE(y >= 0 && y < rows && x >= 0 && x < columns) << "reference reads outside at " << y << "," << x;
        if (y < 0 || y >= rows || x < 0 || x >= columns)
            return 0;
        return v[size_t(y) * size_t(columns) + size_t(x)];
    }
    void set(int y, int x, i64 value, uint8_t pass) {
        EXPECT_TRUE(y >= 0 && y < rows && x >= 0 && x < columns) << "reference writes outside at " << y << "," << x;
        if (y < 0 || y >= rows || x < 0 || x >= columns)
            return;
        v[size_t(y) * size_t(columns) + size_t(x)] = static_cast<uint16_t>(value); // the low 16 bits
        writer[size_t(y) * size_t(columns) + size_t(x)] = pass;
    }
};

// The plane a reference computed, as a test plane.
inline Plane ToPlane(const RefPlane& p) {
    Plane out(p.rows, p.columns);
    out.values = p.v;
    return out;
}

} // namespace dlx::testing::reference
