/*
 * Supplies the blinker filter tests with images, windows, point lists and repeatable random
 * numbers. An image owns its pixels and hands the code under test a matrix over the same memory,
 * so a test can change pixels between calls.
 */
#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace blk {

// The largest 14-bit value.
inline constexpr int kM = 16383;

// A plane over a buffer of exactly rows x columns pixels, so a sanitizer sees any read past it.
struct BlinkerImage {
    std::vector<uint16_t> px;
    CI2Matrix m;
    // The matrix is given the vector's own storage, so px must not be resized afterwards.
    BlinkerImage(int rows, int cols, uint16_t v = 0) : px(size_t(rows) * size_t(cols), v) {
        m.Init(rows, cols, px.data());
    }
    uint16_t& at(int r, int c) { return px[size_t(r) * size_t(m.columns) + size_t(c)]; }
    CI2Matrix* get() { return &m; }
};

// Both corners belong to the window, which is why the whole image ends at rows - 1 and columns -
// 1.
inline CBereich window(int r0, int c0, int r1, int c1) {
    CBereich b;
    b.firstRow = r0;
    b.firstColumn = c0;
    b.lastRow = r1;
    b.lastColumn = c1;
    return b;
}

inline CBereich whole(const BlinkerImage& im) {
    return window(0, 0, im.m.rows - 1, im.m.columns - 1);
}

inline std::vector<std::pair<int, int>> points(const CBlemishPixel2& l) {
    std::vector<std::pair<int, int>> v;
    for (int i = 0; i < l.PunktDefektListe->count(); ++i)
        v.emplace_back((*l.PunktDefektListe)[i].row, (*l.PunktDefektListe)[i].col);
    return v;
}

using Points = std::vector<std::pair<int, int>>;

// Deterministic pseudo-random numbers.
struct Lcg {
    uint32_t s;
    explicit Lcg(uint32_t seed) : s(seed) {}
    uint32_t next() {
        s = s * 1664525u + 1013904223u;
        // Drops the low 8 bits, which repeat after short periods in such a generator.
        return s >> 8;
    }
    // Both ends are included, and hi must not be below lo: hi = lo - 1 would divide by zero.
    int range(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }
};

} // namespace blk
