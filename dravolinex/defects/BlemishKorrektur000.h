#pragma once

#include "dravolinex/defects/CBlemishPixel.h"
#include "dravolinex/defects/DefektVektoren.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstdint>

// Base of the direction-estimating corrections 003 and 007: set-up, the point-column-row order and the list
// clipping. By itself it corrects points by colour differences along the row or the column, and column and row
// runs by the two one-sided estimates weighted with the gradient of the other colour on the opposite side.
// Its own steps limit to 1..16383; the derived steps limit to MinGrauwert..MaxGrauwert, which the owner writes.
// One object serves one caller at a time.
class DLX_API BlemishKorrektur000 {
public:
    BlemishKorrektur000() = default;
    virtual ~BlemishKorrektur000() = default;

    // Corrects every point, then column, then row defect of the list in the image. 1.
    virtual int Korrektur(CI2Matrix* image, CBlemishPixel* list);
    // Binds an image for single-pixel corrections, without a list. 0.
    virtual int KorrekturBildInit(CI2Matrix* image);
    // Sizes, pointers and counts from the bound image and list. 1.
    virtual int ParameterInitUndCheck();
    // Running pixel pointer := the image's first pixel. 1.
    virtual int InitPointer();
    // Defect i of the bound list: 1, or 0 when it lies outside the image.
    virtual int PunktdefektKorrektur(int i);
    virtual int ZeilendefektKorrektur(int i);
    virtual int SpaltendefektKorrektur(int i);
    // ints[0], ints[1]: row and column offset subtracted from list coordinates. 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    int MinGrauwert = 1;
    int MaxGrauwert = 16383;

protected:
    static constexpr int kLow = 1, kHigh = 16383; // limits of this class's own steps

    // Image position of list entry i after the offsets; false when outside the image (runs are clipped).
    bool pointPosition(int i, long long& r, long long& c) const noexcept;
    bool columnRun(int i, long long& c, long long& firstRow, long long& lastRow) const noexcept;
    bool rowRun(int i, long long& r, long long& firstColumn, long long& lastColumn) const noexcept;
    uint16_t* at(long long r, long long c) const noexcept { return pixels_ + r * columns_ + c; }

    CBlemishPixel* list_ = nullptr;
    CI2Matrix* image_ = nullptr;
    uint16_t* pixels_ = nullptr;
    uint16_t* end_ = nullptr;
    uint16_t* pointer_ = nullptr;
    int rows_ = 0, columns_ = 0;
    int lastRow_ = -1, lastColumn_ = -1;
    int twoRows_ = 0, threeRows_ = 0;
    int rowOffset_ = 0, columnOffset_ = 0;
    int rowMargin_ = 3, columnMargin_ = 3;
    int pointCount_ = 0, columnCount_ = 0, rowCount_ = 0;
    PunktDefektVektor* pointList_ = nullptr;
    SpaltenDefektVektor* columnList_ = nullptr;
    ZeilenDefektVektor* rowList_ = nullptr;
};
