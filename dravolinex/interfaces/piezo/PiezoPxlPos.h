#pragma once

#include "dravolinex/foundation/Export.h"

// One shot of a piezo scan: the actuator position it was (or shall be) taken at and the pixel position it landed
// (or shall land) at. Arrays of these describe a grid row after row (shot k = row x shots per row + column).
class DLX_API PiezoPxlPos {
public:
    double piezoX = 0.0;
    double piezoY = 0.0;
    double pixelX = 0.0;
    double pixelY = 0.0;

    PiezoPxlPos() noexcept = default;
    PiezoPxlPos(double qx, double qy, double px, double py) noexcept : piezoX(qx), piezoY(qy), pixelX(px), pixelY(py) {}
    ~PiezoPxlPos() = default;

    // Sets the four fields in order. Returns 0.
    int Init(double qx, double qy, double px, double py) noexcept;
    // Each field = a's field - b's field. Returns 0.
    int InitDifferenz(const PiezoPxlPos* a, const PiezoPxlPos* b) noexcept;
    // Kept as the callers know it: also the difference a - b, not a sum. Returns 0.
    int InitSumme(const PiezoPxlPos* a, const PiezoPxlPos* b) noexcept;
    // piezo x := piezo x x pixel x / fx, piezo y := piezo y x pixel y / fy. Returns 0.
    int UpdatePiezoPos(double fx, double fy) noexcept;
};
