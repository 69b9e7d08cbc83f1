#pragma once

#include "dravolinex/defects/CBlemishPixel.h"
#include "dravolinex/defects/DefektVektorenmS.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstdint>
#include <vector>

// Pixel defect search on a raw Bayer frame. Each pixel of the window (three pixels in from every edge) is
// compared with a prediction from its three left and three right neighbours and with one from the three above
// and below; a direction is "not smooth" when its smoothness s reaches the limit T1, else the pixel "deviates"
// there when its error exceeds T2. The class table turns the two verdicts into a point, a piece of a column, a
// piece of a row, or an undecided pixel. Pieces of one column (row) join while they touch. The result replaces
// the point, column and row lists of the defect list, cut to a budget of buffer words (strongest first) when it
// would not fit.
//
// The variants differ only in how they set the limits from the statistics of the image. One run at a time; the
// search keeps its working state between the passes of a run. Only the budget (and the variants' factors) carry
// over from run to run. Memory exhaustion while the work lists grow throws the no-memory integer.
class DLX_API BlemishSuche1 {
public:
    // Kind by 3 x horizontal class + vertical class: 0 none, 1 point, 2 column piece, 3 row piece, 4 undecided.
    static constexpr int32_t PxlKls[9] = {0, 3, 0, 2, 1, 2, 0, 3, 4};
    static constexpr int kBorder = 3; // rows and columns at each edge that are never examined

    explicit BlemishSuche1(int budgetWords);
    virtual ~BlemishSuche1();
    BlemishSuche1(const BlemishSuche1&) = delete;
    BlemishSuche1& operator=(const BlemishSuche1&) = delete;

    // One complete run; the image is only read. Returns 1, or -1 (list untouched) for a null argument or an image
    // whose pixels are missing.
    virtual int Suchen(CI2Matrix* image, CBlemishPixel* list) = 0;
    // budget := ints[0]. 0.
    virtual int SetParameter(int* ints, double* doubles);
    // ints[0] := budget. 0.
    virtual int GetParameter(int* ints, double* doubles);

    // The limits and the counters of the last run.
    int SmoothnessLimit() const noexcept { return t1_; }
    int DeviationLimit() const noexcept { return t2_; }
    int BudgetWords() const noexcept { return budget_; }
    int Points() const noexcept { return points_.count(); }
    int ColumnPieces() const noexcept { return columnPieces_.count(); }
    int RowPieces() const noexcept { return rowPieces_.count(); }
    int Undecided() const noexcept { return undecided_; }

protected:
    // Measures of one window row: smoothness s, error e = prediction - pixel, and |a - b| of both directions.
    struct RowMeasures {
        std::vector<int32_t> sH, eH, abH, sV, eV, abV;
    };

    virtual int ParameterInitUndCheck() = 0;
    virtual int InitPointer();
    // Sums of s, s^2, e and e^2 over the window and both directions; n grows by 2 per pixel.
    virtual int SchwellenStatistik();
    virtual int SchwellenBerechnung() = 0;
    virtual int PixelBlemishSuche();
    virtual int PixelBlemishCopy();

    // The set-up both variants share: image, list, window, counters, work lists, sums, limits 200.
    bool accept(const CI2Matrix* image, const CBlemishPixel* list) const noexcept;
    void initCommon(CI2Matrix* image, CBlemishPixel* list);
    // The two widths from the sums: a quarter of each measure's standard deviation (1000 when n <= 1).
    void widthsFromSums() noexcept;
    // Fills rm_ for window row y (0 = image row 3).
    void measureRow(int y) noexcept;

    CBlemishPixel* list_ = nullptr;
    CI2Matrix* image_ = nullptr;
    const uint16_t* data_ = nullptr;
    const uint16_t* rowStart_ = nullptr; // first examined pixel of the first window row
    int rows_ = 0, columns_ = 0;
    ptrdiff_t stride_ = 0; // row stride; the vertical neighbours lie 1, 2 and 3 strides away
    int firstRow_ = kBorder, firstColumn_ = kBorder;
    int rowCount_ = 0, columnCount_ = 0; // window size, 0 for images under 7 x 7
    int undecided_ = 0;

    PunktDefektVektormS points_{1};
    SpaltenDefektVektormS columnPieces_{1};
    ZeilenDefektVektormS rowPieces_{1};

    int t1_ = 200, t2_ = 200;
    double w1_ = 0.0, w2_ = 0.0;
    double sumS_ = 0.0, sumS2_ = 0.0, sumE_ = 0.0, sumE2_ = 0.0;
    long long n_ = 0; // samples: 2 per examined pixel (wider than the pixel count of any image)
    int budget_;

    RowMeasures rm_;
    std::vector<int> openColumn_; // per window column: index of the column piece that may grow, or -1
};
