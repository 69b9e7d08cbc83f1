#pragma once

#include "dravolinex/defects/DefektVektoren.h"
#include "dravolinex/foundation/CI2Matrix.h"

#include <cstddef>
#include <cstdint>

// Pixel steps shared by the low-pass blinking-pixel searches (windowed and whole-image). Planes are h x w with
// row stride w; marks are judged on rows 2 .. h - 3 and columns 2 .. w - 3 only.
namespace dlx::defects::blinker {

// d := (v - g) / 2 + M / 2 limited to 0 .. M (and to the 16-bit range), g read from and d written into diff.
void differenceHalved(const CI2Matrix& src, CI2Matrix& diff, int maxGrey) noexcept;
// d := (v - g') * 1000 / (g' + K) + 1000 limited to 0 .. 10000, g' = max(g, 1); K >= 0 (002 passes 0).
void differenceRatio(const CI2Matrix& src, CI2Matrix& diff, int64_t offset) noexcept;

// Limits of the marking around the middle level m: candidates s = d - m > upper or < lower; neighbour levels
// hi = m + upper / 10 and lo = m + lower / 10.
struct MarkLimits {
    int64_t middle, upper, lower, hi, lo;
    static MarkLimits make(int64_t middle, int upper, int lower) noexcept {
        return {middle, upper, lower, middle + upper / 10, middle + lower / 10};
    }
};

// Marks 0, 1 (candidate with a deviating neighbour) or 2; with zeroRule a dark candidate with s <= -1000 is 2.
void markPlain(const CI2Matrix& diff, CI1Matrix& marks, const MarkLimits& l, bool zeroRule) noexcept;
// Marks 9 - (neighbours deviating the same way), 0 for no candidate; a dark s <= -1000 is 9.
void markGraded(const CI2Matrix& diff, CI1Matrix& marks, const MarkLimits& l) noexcept;
// out(r, c) := mark * 1000 on the judged rows and columns; out has the marks' size.
void writeMarks(const CI1Matrix& marks, CI2Matrix& out) noexcept;

// Points (row0 + r, col0 + c) of marks 2 with no marked adjacent pixel, row-major. Returns the list count.
int extractPlain(const CI1Matrix& marks, PunktDefektVektor& points, int row0, int col0);
// Points of marks m >= 1 with k = 9 - m <= tolNeighbours, a <= tolAdjacent and a + k <= tolSum, a the marked
// adjacent pixels. Returns the list count.
int extractGraded(const CI1Matrix& marks, PunktDefektVektor& points, int row0, int col0, int tolSum, int tolAdjacent,
                  int tolNeighbours);

} // namespace dlx::defects::blinker
