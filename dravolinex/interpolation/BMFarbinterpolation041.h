#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation017.h"

// Single-pass variant with a border of 4 that finishes each cell one cell later: every cell takes the mean of
// the four greens at its red and blue sites, interpolates the greens of the green sites to its left and above
// along the smoother direction, and completes red and blue of the cell above-left from colour differences.
//
// Cells of the last row pair and of the last column pair have no cell below-right to finish them. So that the
// valid area (the pass area less one pixel) holds finished values only, the step also runs over one more cell
// column and one more row pair just outside the pass area (inside the border, so every read stays inside the
// aligned area); those extra cells write only into the ring that the final mirror replaces, and change no value
// that the pass cells compute.
class BMFarbinterpolation041 : public BMFarbinterpolation017 {
public:
    BMFarbinterpolation041();

protected:
    void BayermaskenInterpolation() override;
    void FinishPass() override;

    // Runs the cell step over the row pair whose first cell's red site is at raw / the output pointers, over
    // `cells` cells.
    virtual void RowPair(const uint16_t* raw, uint16_t* R, uint16_t* G, uint16_t* B, int cells);
};
