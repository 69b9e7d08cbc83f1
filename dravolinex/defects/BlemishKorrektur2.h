#pragma once

#include "dravolinex/defects/CBlemishPixel.h"
#include "dravolinex/defects/DefektVektoren.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstdint>

// Point, column and row correction of a raw Bayer image in place by colour-difference estimates, and the column
// correction of a binned image. Points are estimated along the row or the column, whichever varies less; columns
// along the row, rows along the column. Every written value is limited to MinGrauwert..MaxGrauwert.
// One object serves one caller at a time.
class DLX_API BlemishKorrektur2 {
public:
    BlemishKorrektur2() = default;
    virtual ~BlemishKorrektur2() = default;

    // ints[0], ints[1]: row and column offset subtracted from list coordinates. 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    // Corrects every point, then column, then row defect of the list in the image. 1.
    int Korrektur(CI2Matrix* image, CBlemishPixel* list);
    // Corrects the full-resolution column defects that fall on a column of a binned image. 0.
    int BinningKorrektur(CI2Matrix* image, SpaltenDefektVektor* columns, int factor);
    int BinningKorrektur(CI2Matrix* image, SpaltenDefektVektor* columns, int columnFactor, int rowFactor);

    // Single defects of the bound list by index: 1, or 0 when the defect lies outside the image.
    int PunktdefektKorrektur(int i);
    int SpaltendefektKorrektur(int i);
    int ZeilendefektKorrektur(int i);
    // Column defect i of the bound column list on the binned image: 1, or 0 when skipped.
    int SpaltendefektKorrektur2(int i, int factor);
    int SpaltendefektKorrektur2(int i, int columnFactor, int rowFactor);

    int MinGrauwert = 1;
    int MaxGrauwert = 16383;

protected:
    bool bindImage(CI2Matrix* image) noexcept;
    void correctColumnRun(int column, long long firstRow, long long lastRow) noexcept;

    CBlemishPixel* list_ = nullptr;
    CI2Matrix* image_ = nullptr;
    uint16_t* pixels_ = nullptr;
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
