#pragma once

// Planes and slow references shared by the filter tests.

#include "dravolinex/foundation/CI2Matrix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace flt_test {

// A plane that owns its pixels in a vector and hands out a CI2Matrix view.
struct TestPlane {
    int rows = 0, cols = 0;
    std::vector<uint16_t> px;
    CI2Matrix m;
    TestPlane(int r, int c, uint16_t fill = 0) : rows(r), cols(c), px(size_t(r) * size_t(c), fill) {
        m.Init(r, c, px.empty() ? nullptr : px.data());
    }
    TestPlane(const TestPlane& o) : rows(o.rows), cols(o.cols), px(o.px) { m.Init(rows, cols, px.data()); }
    TestPlane& operator=(const TestPlane&) = delete;
    uint16_t& at(int r, int c) { return px[size_t(r) * cols + c]; }
    uint16_t at(int r, int c) const { return px[size_t(r) * cols + c]; }
    CI2Matrix* get() { return &m; }
};

inline TestPlane randomPlane(int rows, int cols, uint32_t seed, int maxValue = 65535) {
    TestPlane p(rows, cols);
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> d(0, maxValue);
    for (auto& v : p.px)
        v = static_cast<uint16_t>(d(g));
    return p;
}

// Three planes of one size.
struct TestRgb {
    TestPlane r, g, b;
    TestRgb(TestPlane red, TestPlane green, TestPlane blue) : r(red), g(green), b(blue) {}
    TestRgb(int rows, int cols, uint16_t fill = 0) : r(rows, cols, fill), g(rows, cols, fill), b(rows, cols, fill) {}
};

inline TestRgb randomRgb(int rows, int cols, uint32_t seed, int maxValue) {
    return {randomPlane(rows, cols, seed, maxValue), randomPlane(rows, cols, seed + 1, maxValue),
            randomPlane(rows, cols, seed + 2, maxValue)};
}

// The largest 14-bit and 15-bit values.
inline constexpr int kM = 16383;
inline constexpr int kS = 32767;

// First mismatch with its position, or empty.
inline std::string firstMismatch(const TestPlane& got, const TestPlane& want) {
    for (int r = 0; r < want.rows; ++r)
        for (int c = 0; c < want.cols; ++c)
            if (got.at(r, c) != want.at(r, c))
                return "at (" + std::to_string(r) + ", " + std::to_string(c) + "): got " +
                       std::to_string(got.at(r, c)) + ", want " + std::to_string(want.at(r, c));
    return {};
}

inline long long mirror(long long i, long long n) {
    return i < 0 ? -i : (i > n - 1 ? 2 * (n - 1) - i : i);
}

// Level k of pairwise floor averaging over the window w (the triangle of halvings).
inline long long binomialLevel(std::vector<long long> w) {
    while (w.size() > 1) {
        for (size_t i = 0; i + 1 < w.size(); ++i)
            w[i] = (w[i] + w[i + 1]) / 2;
        w.pop_back();
    }
    return w[0];
}

// The 2r + 1 mirrored samples around (row, col) along a row (alongRows) or a column, with optional weights:
// each sample times the weight plane's sample at the same mirrored position.
inline std::vector<long long> mirroredLine(const TestPlane& p, int r, int row, int col, bool alongRows,
                                           const TestPlane* weight = nullptr) {
    std::vector<long long> w;
    for (int k = -r; k <= r; ++k) {
        const int rr = alongRows ? row : static_cast<int>(mirror(row + k, p.rows));
        const int cc = alongRows ? static_cast<int>(mirror(col + k, p.cols)) : col;
        w.push_back(static_cast<long long>(p.at(rr, cc)) * (weight ? weight->at(rr, cc) : 1));
    }
    return w;
}

// Sum over the (2r + 1) x (2r + 1) mirrored window of p (times weight where given).
inline long long mirroredBoxSum(const TestPlane& p, int r, int row, int col, const TestPlane* weight = nullptr) {
    long long s = 0;
    for (int a = -r; a <= r; ++a)
        for (int b = -r; b <= r; ++b) {
            const int rr = static_cast<int>(mirror(row + a, p.rows)), cc = static_cast<int>(mirror(col + b, p.cols));
            s += static_cast<long long>(p.at(rr, cc)) * (weight ? weight->at(rr, cc) : 1);
        }
    return s;
}

// The mean of the (2r + 1) x (2r + 1) mirrored window at every pixel (truncated).
inline TestPlane boxMean(const TestPlane& p, int r) {
    TestPlane o(p.rows, p.cols);
    for (int i = 0; i < p.rows; ++i)
        for (int j = 0; j < p.cols; ++j)
            o.at(i, j) = static_cast<uint16_t>(mirroredBoxSum(p, r, i, j) / ((2 * r + 1) * (2 * r + 1)));
    return o;
}

// Level r of the pairwise averaging along every row (the plane itself for r <= 0).
inline TestPlane binomialRows(const TestPlane& p, int r) {
    if (r <= 0)
        return TestPlane(p);
    TestPlane o(p.rows, p.cols);
    for (int i = 0; i < p.rows; ++i)
        for (int j = 0; j < p.cols; ++j)
            o.at(i, j) = static_cast<uint16_t>(binomialLevel(mirroredLine(p, r, i, j, true)));
    return o;
}

inline TestPlane transposed(const TestPlane& p) {
    TestPlane t(p.cols, p.rows);
    for (int i = 0; i < p.rows; ++i)
        for (int j = 0; j < p.cols; ++j)
            t.at(j, i) = p.at(i, j);
    return t;
}

} // namespace flt_test
