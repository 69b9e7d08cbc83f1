#pragma once

// Planes and matrices shared by the colour tests.

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/DMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Three planes of one size, each filled with its own value, with their CI2Matrix views.
struct ThreePlanes {
    std::vector<uint16_t> a, b, c;
    CI2Matrix p0, p1, p2;
    ThreePlanes(int rows, int cols, uint16_t va = 0, uint16_t vb = 0, uint16_t vc = 0)
        : a(size_t(rows) * cols, va), b(size_t(rows) * cols, vb), c(size_t(rows) * cols, vc) {
        p0.Init(rows, cols, a.data());
        p1.Init(rows, cols, b.data());
        p2.Init(rows, cols, c.data());
    }
};

// Three planes of one size filled with a marker value, so that pixels left unwritten show.
struct MarkedPlanes {
    int rows, columns;
    std::unique_ptr<uint16_t[]> buf[3];
    CI2Matrix p[3];
    explicit MarkedPlanes(int r = 600, int c = 1000, uint16_t fill = 0xBEEF) : rows(r), columns(c) {
        for (int i = 0; i < 3; ++i) {
            buf[i] = std::make_unique<uint16_t[]>(static_cast<size_t>(r) * c);
            std::fill(buf[i].get(), buf[i].get() + static_cast<size_t>(r) * c, fill);
            p[i].Init(r, c, buf[i].get());
        }
    }
    uint16_t at(int plane, int r, int c) const { return buf[plane][static_cast<size_t>(r) * columns + c]; }
    CI2Matrix* R() { return &p[0]; }
    CI2Matrix* G() { return &p[1]; }
    CI2Matrix* B() { return &p[2]; }
};

// A matrix filled row by row from the values given (the rest as DMatrix leaves it).
inline DMatrix MatrixOf(int rows, int cols, const std::vector<double>& values = {}) {
    DMatrix m(rows, cols);
    for (size_t i = 0; i < values.size(); ++i)
        m.data[i] = values[i];
    return m;
}

inline bool AllFinite(const DMatrix& m) {
    for (size_t i = 0; i < m.ElementCount(); ++i)
        if (!std::isfinite(m.data[i]))
            return false;
    return true;
}
