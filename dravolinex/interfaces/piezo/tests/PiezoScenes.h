#pragma once

#include "dravolinex/foundation/CI2Matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

// A grey scene as a raw Bayer shot: every colour site sees the same brightness, so the green image is the scene.
struct Shot {
    std::vector<uint16_t> px;
    CI2Matrix m;
    Shot(int rows, int cols, const std::function<double(double, double)>& f) : px(size_t(rows) * cols) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                px[size_t(r) * cols + c] = uint16_t(std::lround(std::clamp(f(c, r), 0.0, 9999.0)));
        m.Init(rows, cols, px.data());
    }
    Shot(const Shot& o) : px(o.px) { m.Init(o.m.rows, o.m.columns, px.data()); }
};

// Smooth blobs with gradual edges in every direction; (sx, sy) moves the scene.
inline std::function<double(double, double)> Scene(double sx, double sy) {
    return [=](double x, double y) {
        x -= sx;
        y -= sy;
        return 4000 + 1500 * std::sin(x / 7.0) * std::cos(y / 9.0) + 800 * std::sin((x + 2 * y) / 11.0);
    };
}
