#pragma once

#include "dravolinex/defects/CBlemishPixel.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstdint>

// Point, column and row defects of a defect list repaired in three full-resolution colour planes at once: green
// along the smoothest line through the pixel, then blue and red by carrying their ratio to green over from the
// two neighbours on the chosen line. Defects closer than 3 (bottom and right: 4) pixels to the edge are left
// alone. One caller at a time; the object keeps no allocation.
class DLX_API RGBBlemishKorrektur000 {
public:
    RGBBlemishKorrektur000() = default;
    virtual ~RGBBlemishKorrektur000() = default;

    // Repairs every point, then column, then row defect of the list in the planes. 1. Throws 8 (nothing
    // written) when a plane or the list is missing or the three planes differ in size.
    virtual int Korrektur(CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue, CBlemishPixel* list);
    virtual int ParameterInitUndCheck(); // 1
    virtual int InitPointer();           // 1
    // Defect i of its list: 1 when it was worked on, 0 when it lies outside the correctable area.
    virtual int PunktdefektKorrektur(int i);
    virtual int ZeilendefektKorrektur(int i);
    virtual int SpaltendefektKorrektur(int i);
    // Green estimate at p along stride s, q its roughness (at least 1).
    virtual int GruenRtgInterpolation(uint16_t* p, int s, int& q);
    // Colour x at the pixel from its two neighbours along s and the green ratio (g already corrected); unclamped.
    virtual double FarbRtgInterpolation(uint16_t* g, uint16_t* x, int s);
    // ints[0], ints[1]: row and column offsets subtracted from the list's coordinates. 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    int MinGrauwert = 1;
    int MaxGrauwert = 16383;

protected:
    uint16_t clampPixel(long long v) const noexcept;
    uint16_t clampColour(double v) const noexcept;
    // Blue, then red at offset o from their neighbours along s and the green just written there.
    void writeColours(ptrdiff_t o, int s);
    // Green of a column or row pixel from three lines: the weighted mean (integer or double form) or the single
    // smoothest line; returns the colour stride.
    int threeLines(ptrdiff_t o, int s1, int s2, int s3, int form);

    CBlemishPixel* list_ = nullptr;
    CI2Matrix* red_ = nullptr;
    CI2Matrix* greenPlane_ = nullptr;
    CI2Matrix* blue_ = nullptr;
    uint16_t* green_ = nullptr;
    uint16_t* greenEnd_ = nullptr;
    uint16_t* redPx_ = nullptr;
    uint16_t* bluePx_ = nullptr;
    int rows_ = 0, columns_ = 0;
    int rowOffset_ = 0, columnOffset_ = 0;
    int borderRows_ = 3, borderColumns_ = 3;
    int pointCount_ = 0, columnCount_ = 0, rowCount_ = 0;
    PunktDefektVektor* points_ = nullptr;
    SpaltenDefektVektor* columnsList_ = nullptr;
    ZeilenDefektVektor* rowsList_ = nullptr;
};
