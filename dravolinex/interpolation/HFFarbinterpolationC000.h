#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"

#include <cstdint>

// Ten-column group readouts: every raw row holds groups of 10 columns, the first colour in group columns
// 0, 2, 4, 6, 8 (a0..a4) and the second in 1, 3, 5, 7, 9 (b0..b4). Each group is resampled to 2, 4 or 8 output
// columns per colour; the 1:2 forms also double the rows (2n - 1 output rows from n raw rows). A first raw row
// of a pair fills R and G of its output row, the second G and B; the missing R and B rows come from vertical
// colour differences, with optional green smoothing and a mirrored border fill. The interpolated part starts at
// output (0, 0); OC is R's stride and G and B must be at least as large as R.
//
// Stand-alone: the processing interface builds one per call. Every operation returns 0. A missing or empty
// plane, or a region without a whole group of 10 columns and two rows, writes nothing; an interpolated part
// larger than the matrices is clipped to them (rows by whole raw row pairs, columns by column).
class HFFarbinterpolationC000 {
public:
    HFFarbinterpolationC000() = default;
    virtual ~HFFarbinterpolationC000() = default;

    // Geometry of the four forms: 10_4 1:1, 10_8 1:2, 10_2 1:1, 10_4 1:2.
    virtual int ParameterInitUndCheck();
    virtual int ParameterInitUndCheck2();
    virtual int ParameterInitUndCheck3();
    virtual int ParameterInitUndCheck4();
    // 0.
    virtual int GetMaxRand();

    // Resampling of one raw row into two plane rows (first colour, second colour).
    virtual int ZeilenInterpolation_10_2(const uint16_t* raw, uint16_t* first, uint16_t* second);
    virtual int ZeilenInterpolation_10_4(const uint16_t* raw, uint16_t* first, uint16_t* second);
    virtual int ZeilenInterpolation_10_8(const uint16_t* raw, uint16_t* first, uint16_t* second);
    // Vertical colour differences with row stride f (1 or 2): the middle rows, the top and bottom borders.
    virtual int MittenInterpolation();
    virtual int RandObenInterpolation();
    virtual int RandUntenInterpolation();
    virtual int MittenInterpolation2();
    virtual int RandObenInterpolation2();
    virtual int RandUntenInterpolation2();
    virtual int InitPointerBereich_ZeilenInterpolation();
    virtual int InitPointerBereich_MittenInterpolation(int endRows);
    virtual int InitPointerBereich_MittenInterpolation2();

    virtual int Interpolate_10_4__1_1(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                      CI2Matrix* B);
    virtual int Interpolate_10_8__1_2(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                      CI2Matrix* B);
    virtual int Interpolate_10_2__1_1(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                      CI2Matrix* B);
    virtual int Interpolate_10_4__1_2(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                      CI2Matrix* B);

    // In-place 1-2-1 filter along a G row (x = 1 .. width - 2) and across three G rows.
    virtual int Zeilenfilterung_Gauss3x1(uint16_t* row);
    virtual int Spaltenfilterung_Gauss1x3(const uint16_t* above, uint16_t* row, const uint16_t* below);

    // ints[0]: the maximum grey value.
    virtual int SetParameterA(int* ints, double* doubles);
    virtual int GetParameterA(int* ints, double* doubles);
    // ints[0] != 0: border fill on.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    bool HasWorkArea() const noexcept { return valid_; }
    int RawFirstRow() const noexcept { return int(fr_); }
    int RawFirstColumn() const noexcept { return int(fc_); }
    int RawRows() const noexcept { return int(n_); }
    int RawColumns() const noexcept { return int(m_); }
    // Interpolated part after clipping to the matrices.
    int OutRows() const noexcept { return int(outRows_); }
    int OutColumns() const noexcept { return int(outCols_); }

    int MinGrauwert = 1;
    int MaxGrauwert = 16383;
    bool horizontalGreenSmoothing = true;
    bool verticalGreenSmoothing = true;
    bool borderFill = true;

protected:
    enum class Form { F10_4, F10_8, F10_2 };
    // Steps 1 to 5 of the geometry; false when refused or no whole group and row pair is left.
    bool CommonGeometry();
    // perGroup output columns per group of 10, rowFactor 1 or 2, drop10 for the form that reads the next group.
    int FormGeometry(int perGroup, int rowFactor, bool drop10);
    int Run(Form form, int rowFactor, CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
            CI2Matrix* B);
    void Resample(Form form, const uint16_t* raw, uint16_t* first, uint16_t* second);
    // Columns right of the interpolated width in one plane row, mirrored with the edge repeated.
    void FillRowRight(uint16_t* row) const;
    void VerticalGreenSmoothing();
    void ColourDifferenceRows();
    void FillRowsBelow(CI2Matrix* plane) const;
    uint16_t* Row(CI2Matrix* plane, long long y) const { return plane->data + y * oc_; }
    // Limits taken once per call, kept inside the 16-bit range so that a stored value never wraps.
    uint16_t Clamp(int32_t v) const { return uint16_t(v < lo_ ? lo_ : (v > hi_ ? hi_ : v)); }

    CBereich_Offset* region_ = nullptr;
    CI2Matrix* raw_ = nullptr;
    CI2Matrix* outR_ = nullptr;
    CI2Matrix* outG_ = nullptr;
    CI2Matrix* outB_ = nullptr;

    bool valid_ = false;
    int f_ = 1;
    long long rawRowsTotal_ = 0, w_ = 0;
    long long fr_ = 0, fc_ = 0, n_ = 0, m_ = 0;
    long long orows_ = 0, oc_ = 0;
    // Interpolated part (clipped) and the columns the vertical steps cover.
    long long outRows_ = 0, outCols_ = 0, stepCols_ = 0;
    long long midEnd_ = 0; // first row the middle steps do not start at
    int32_t lo_ = 1, hi_ = 16383;
};
