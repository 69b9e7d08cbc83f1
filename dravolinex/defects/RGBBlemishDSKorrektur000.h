#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/defects/DoppelSpaltenDefektVektor.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstdint>

// Double columns of a defect list repaired in three full-resolution colour planes. Each pixel of a bad pair gets
// green from three lines through the pair (the row and both diagonals), each line estimating both pixels at
// once from the four intact pixels around the pair and weighted by the roughness of the other two; blue and red
// carry their ratio to green over from the intact neighbours on the smoothest line. Pairs closer than 9 (right
// and bottom: 10) pixels to the edge are left alone. One caller at a time; the object keeps no allocation.
class DLX_API RGBBlemishDSKorrektur000 {
public:
    RGBBlemishDSKorrektur000() = default;
    virtual ~RGBBlemishDSKorrektur000() = default;

    // Repairs every double column of the list. 1. Throws 8 (nothing written) when a plane or the list is
    // missing or the planes differ in size.
    virtual int Korrektur(CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue, CBlemishPixel2* list);
    virtual int ParameterInitUndCheck(); // 1
    virtual int InitPointer();           // 1
    // Double column i: 1 when worked on (also with an empty row range), 0 when outside the correctable area.
    virtual int DoppelSpaltendefektKorrektur(int i);
    // Estimates of the pair p[0], p[s] from p[-2s], p[-s], p[2s], p[3s] (stored as Estimate0/1). 1.
    virtual int GruenRtgInterpolation(uint16_t* p, int s);
    // Roughness of the line completed with the two estimates (stored as Roughness, at least 1). 1.
    virtual int GruenRtgGuete(uint16_t* p, int s);
    // Colour x at g's pixel from x[-m] and x[n] and the green ratio there; clamped.
    virtual int FarbRtgInterpolation(uint16_t* g, uint16_t* x, int m, int n);
    // Green of the pixel from the three collected lines (clamped); sets the colour stride.
    virtual int RichtungsMittelung();
    // ints[0], ints[1]: row and column offsets subtracted from the list's coordinates. 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    double Estimate0() const noexcept { return estimate0_; }
    double Estimate1() const noexcept { return estimate1_; }
    double Roughness() const noexcept { return roughness_; }
    int ColourStride() const noexcept { return colourStride_; }
    // Keeps (estimate, roughness) of direction k (0 row, 1 falling, 2 rising) for RichtungsMittelung.
    void SetDirection(int k, double estimate, double roughness) noexcept;

    int MinGrauwert = 1;
    int MaxGrauwert = 16383;

protected:
    int clampGreen(double v) const noexcept;
    // Runs direction k from p with stride s and keeps its estimate (second when right) and roughness.
    void direction(int k, uint16_t* p, int s, bool right);

    CBlemishPixel2* list_ = nullptr;
    CI2Matrix* red_ = nullptr;
    CI2Matrix* greenPlane_ = nullptr;
    CI2Matrix* blue_ = nullptr;
    uint16_t* green_ = nullptr;
    uint16_t* greenEnd_ = nullptr;
    uint16_t* redPx_ = nullptr;
    uint16_t* bluePx_ = nullptr;
    int rows_ = 0, columns_ = 0;
    int rowOffset_ = 0, columnOffset_ = 0;
    int borderRows_ = 9, borderColumns_ = 9;
    int count_ = 0;
    DoppelSpaltenDefektVektor* doubleColumns_ = nullptr;
    double outerWeight_ = 0.0; // f: 0 here, 0.25 in 003
    double estimate0_ = 0.0, estimate1_ = 0.0, roughness_ = 1.0;
    double estimate_[3] = {0.0, 0.0, 0.0};
    double rough_[3] = {1.0, 1.0, 1.0};
    int colourStride_ = 1;
};
