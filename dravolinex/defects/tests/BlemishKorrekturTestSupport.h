#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/CI2Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace dfc {

// A 16-bit image owned by the test, with a plane view for the corrections.
struct Image {
    int rows = 0, columns = 0;
    std::vector<uint16_t> px;
    CI2Matrix plane;

    Image(int r, int c, uint16_t fill = 0) : rows(r), columns(c), px(size_t(r) * c, fill) { bind(); }
    Image(const Image& o) : rows(o.rows), columns(o.columns), px(o.px) { bind(); }
    Image& operator=(const Image& o) {
        rows = o.rows;
        columns = o.columns;
        px = o.px;
        bind();
        return *this;
    }
    void bind() { plane.Init(rows, columns, px.data()); }
    uint16_t& at(int r, int c) { return px[size_t(r) * columns + c]; }
    int at(int r, int c) const { return px[size_t(r) * columns + c]; }
    CI2Matrix* get() { return &plane; }
};

// The three colour planes of one image, each filled with its own value.
struct Planes {
    Image r, g, b;
    Planes(int rows, int cols, uint16_t vr = 0, uint16_t vg = 0, uint16_t vb = 0)
        : r(rows, cols, vr), g(rows, cols, vg), b(rows, cols, vb) {}
};

// The error code that f throws, or 0.
inline int ThrownBy(auto&& f) {
    try {
        f();
    } catch (int e) {
        return e;
    }
    return 0;
}

// A smooth raw Bayer frame: each of the four colour sites is a gentle plane plus a slow wave of its own, so
// neighbouring same-colour samples differ by a few grey values and the colours differ in level and slope.
inline Image SmoothBayer(int rows, int columns) {
    Image img(rows, columns);
    const double base[4] = {3000, 5200, 4800, 2400};
    const double slopeR[4] = {1.5, 2.0, 1.0, 0.5};
    const double slopeC[4] = {1.0, -0.5, 2.5, 1.5};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int k = (r & 1) * 2 + (c & 1);
            const double v =
                base[k] + slopeR[k] * r + slopeC[k] * c + 150.0 * std::sin(r / 37.0 + k) * std::cos(c / 53.0 - k);
            img.at(r, c) = uint16_t(std::lround(v));
        }
    return img;
}

// Pixels a defect list marks, as (row, column) pairs.
using PixelSet = std::set<std::pair<int, int>>;

// Every pixel outside `defects` is bit-identical to the truth; every pixel in it lies within `bound` of the truth
// (and inside lo..hi). Reports the first failure of each kind with its position.
inline void ExpectCorrected(const Image& out, const Image& truth, const PixelSet& defects, int bound, int lo = 1,
                            int hi = 16383) {
    int worst = 0;
    for (int r = 0; r < truth.rows; ++r)
        for (int c = 0; c < truth.columns; ++c) {
            const int v = out.at(r, c), t = truth.at(r, c);
            if (defects.count({r, c})) {
                ASSERT_LE(std::abs(v - t), bound)
                    << "defect pixel (" << r << ", " << c << ") = " << v << ", truth " << t;
                ASSERT_GE(v, lo);
                ASSERT_LE(v, hi);
                worst = std::max(worst, std::abs(v - t));
            } else {
                ASSERT_EQ(v, t) << "untouched pixel (" << r << ", " << c << ") changed";
            }
        }
    ::testing::Test::RecordProperty("worst_error", worst);
    if (std::getenv("DFC_VERBOSE"))
        std::printf("worst error %d\n", worst);
}

// Writes a value far from the truth into every listed pixel.
inline void Plant(Image& img, const PixelSet& defects, uint16_t value = 0) {
    for (auto [r, c] : defects)
        img.at(r, c) = value;
}

} // namespace dfc
