#pragma once

#include "dravolinex/foundation/Export.h"
#include "dravolinex/interfaces/piezo/PiezoPxlPos.h"

#include <cstdint>

// Position update after a grid measurement: from the measured pixel positions of the shots, the piezo positions
// that should bring each shot to its wanted pixel position, rounded to whole actuator steps and held inside the
// actuator's range. The variants differ in how they estimate the local piezo-to-pixel relation.
//
// On entry measured[k] holds the piezo position shot k was taken at and the pixel position it was measured at;
// target[k] the wanted pixel position and the same piezo position. PiezoPosUpdate overwrites target's piezo fields.
class DLX_API PixelPosKalibrierung000 {
public:
    PixelPosKalibrierung000(double lowestX, double highestX, double lowestY, double highestY) noexcept;
    PixelPosKalibrierung000(const PixelPosKalibrierung000&) = delete;
    PixelPosKalibrierung000& operator=(const PixelPosKalibrierung000&) = delete;
    virtual ~PixelPosKalibrierung000() = default;

    // Corrected piezo positions into target, then GrenzPruefung. Returns 0; -1 before any work for null arrays or
    // a grid under 2 shots per row or 2 rows (the row starts take the row above, row 0 the row below); the
    // horizontal-row variants 002 and 003 return 1 unchanged when the rows run vertically.
    virtual int PiezoPosUpdate(int shotsPerRow, int rows, PiezoPxlPos* measured, PiezoPxlPos* target);
    // Piezo position of shot a from a and its neighbours b and c (local affine map, damped). Returns 0.
    virtual int UpdatePiezoPos(int a, int b, int c);
    // Rounds and clamps every target piezo position of the grid. An infinite position ends at the nearer bound; one
    // that is not a number keeps the shot's measured piezo position (a degenerate span gives no direction).
    // Returns 0.
    virtual int GrenzPruefung();

    int32_t shotsPerRow = 0;
    int32_t rows = 0;
    PiezoPxlPos* measured = nullptr; // not owned
    PiezoPxlPos* target = nullptr;   // not owned
    double lowestX;
    double highestX;
    double lowestY;
    double highestY;
    int32_t damping = 100; // percent

protected:
    // Common argument check of the variants; stores the arguments when they are usable.
    bool Store(int shotsPerRow, int rows, PiezoPxlPos* measured, PiezoPxlPos* target, int minRows) noexcept;
    // True when the wanted first row runs more vertically than horizontally.
    bool RowsRunVertically() const noexcept;
};

// Separate scales per axis from the row span and the column step, no damping.
class DLX_API PixelPosKalibrierung001 : public PixelPosKalibrierung000 {
public:
    using PixelPosKalibrierung000::PixelPosKalibrierung000;
    int PiezoPosUpdate(int shotsPerRow, int rows, PiezoPxlPos* measured, PiezoPxlPos* target) override;
};

// Linear stretch of each row (horizontal rows only).
class DLX_API PixelPosKalibrierung002 : public PixelPosKalibrierung000 {
public:
    using PixelPosKalibrierung000::PixelPosKalibrierung000;
    int PiezoPosUpdate(int shotsPerRow, int rows, PiezoPxlPos* measured, PiezoPxlPos* target) override;
};

// Symmetric linear map per row (horizontal rows only).
class DLX_API PixelPosKalibrierung003 : public PixelPosKalibrierung000 {
public:
    using PixelPosKalibrierung000::PixelPosKalibrierung000;
    int PiezoPosUpdate(int shotsPerRow, int rows, PiezoPxlPos* measured, PiezoPxlPos* target) override;
};
