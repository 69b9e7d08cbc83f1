#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/defects/DoppelSpaltenDefektVektor.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstdint>

// Double-column correction of a raw Bayer image in place. Each defective pair of a row is interpolated along three
// lines through it (the row and both diagonals): on each line the colour ratios left and right of the pair give
// the two missing values, the smoothness of the completed line rates them, and the ratings weight the lines.
// Double columns closer than 9 (right: 10) pixels to the image edge are left alone. One caller at a time.
class DLX_API BlemishDSKorrektur000 {
public:
    BlemishDSKorrektur000() = default;
    virtual ~BlemishDSKorrektur000() = default;

    // Corrects every double column of the list in the image. 1.
    virtual int Korrektur(CI2Matrix* image, CBlemishPixel2* list);
    virtual int ParameterInitUndCheck(); // 1
    virtual int InitPointer();           // 1
    // Double column i of the bound list: 1, or 0 when it lies outside the usable area.
    virtual int DoppelSpaltendefektKorrektur(int i);
    // Least-squares colour ratio of the window q[-3s] .. q[3s] into the left (odd over even distance) or right
    // (even over odd) ratio; 1 when the window's divisor is 0. Return 1.
    virtual int AlfaLinksBerechnung(unsigned short* q, int s);
    virtual int AlfaRechtsBerechnung(unsigned short* q, int s);
    // Both ratios of the line through the pair p, p[s], then the two missing values x0, x1. 1.
    virtual int RichtungsKorrektur(unsigned short* p, int s);
    // Combined value of the three kept direction results, truncated and limited.
    virtual int RichtungsMittelung();
    // Rating of the completed line from the stored ratios and values (smaller is better, at least 1). 1.
    virtual int RichtungsGuete(unsigned short* p, int s);
    // ints[0], ints[1]: row and column offset subtracted from list coordinates. 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    double RatioLeft() const noexcept { return ratioLeft_; }
    double RatioRight() const noexcept { return ratioRight_; }
    double Estimate0() const noexcept { return x0_; }
    double Estimate1() const noexcept { return x1_; }
    double Quality() const noexcept { return quality_; }
    // Keeps (estimate, quality) as the result of direction k (0 row, 1 and 2 the diagonals).
    void SetDirectionResult(int k, double estimate, double quality) noexcept;

    int MinGrauwert = 1;
    int MaxGrauwert = 16383;

protected:
    struct Direction {
        double estimate = 0.0;
        double quality = 1.0;
    };

    // Runs the line from start with step s and keeps x0 (or x1 when right) and its quality as direction k; a line
    // whose values are not finite (a right ratio of 0) gets an infinite quality and takes no part.
    void runLine(uint16_t* start, int s, int k, bool right);

    CBlemishPixel2* list_ = nullptr;
    CI2Matrix* image_ = nullptr;
    uint16_t* pixels_ = nullptr;
    uint16_t* end_ = nullptr;
    uint16_t* pointer_ = nullptr;
    int rows_ = 0, columns_ = 0;
    int lastRow_ = -1, lastColumn_ = -1;
    int twoRows_ = 0, threeRows_ = 0;
    int rowOffset_ = 0, columnOffset_ = 0;
    int rowMargin_ = 9, columnMargin_ = 9;
    int count_ = 0;
    DoppelSpaltenDefektVektor* doubleColumns_ = nullptr;
    double ratioLeft_ = 1.0, ratioRight_ = 1.0;
    double x0_ = 0.0, x1_ = 0.0;
    double quality_ = 1.0;
    Direction directions_[3];
    // Row-line results of the left pixel, reused for the right one (same line, same samples).
    double rowLineX1_ = 0.0, rowLineQuality_ = 1.0;
    double fallback_ = 0.0; // value of a pixel none of whose lines has a result
};
