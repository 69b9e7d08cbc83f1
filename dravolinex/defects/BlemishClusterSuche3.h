#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/CTimeTable.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <memory>
#include <vector>

// Cluster defect search on a raw 16-bit frame: every pixel that leaves the band around a running mean of its
// same-parity neighbours in the row (walked forward and backward) is marked; marked pixels grow rectangular
// regions, which close into cluster defects once the scan is L rows below them, and degenerate clusters are
// sorted out into points, column runs, row runs and double columns.
//
// One object serves one caller at a time; it keeps all working state between the steps of a run. Failures are
// thrown integers: 2 no memory for the mark matrix, 6 a row too noisy (or too narrow) for the two running-mean
// starts, the monitor's id on cancel; the mark matrix is freed before the integer travels on.
class DLX_API BlemishClusterSuche3 {
public:
    // Band factors, relative to the running mean: mark above, update above, mark below, update below.
    struct BandFactors {
        double markAbove = 0.1;
        double updateAbove = 0.4;
        double markBelow = 0.1;
        double updateBelow = 0.4;
    };
    // Reach of the direction tests of the direction-code searches, in pixels plus one.
    struct DirectionLengths {
        int horizontal = 0;
        int vertical = 0;
        int antiDiagonal = 0;
        int diagonal = 0;
    };

    explicit BlemishClusterSuche3(AblaufUeberwachung* monitor);
    virtual ~BlemishClusterSuche3();
    BlemishClusterSuche3(const BlemishClusterSuche3&) = delete;
    BlemishClusterSuche3& operator=(const BlemishClusterSuche3&) = delete;

    // Searches the image into the list (emptied first, image size set). 1 (-1 for a null argument); throws as
    // above.
    virtual int Suchen(CI2Matrix* image, CBlemishPixel2* list);
    // Builds the list from a mark image: every non-zero value is a marked pixel. 1 (-1 for a null argument);
    // throws 2 or the monitor's id.
    virtual int Erzeugen(CI2Matrix* marks, CBlemishPixel2* list);
    // Histogram of relative deviations from the forward running means, 0.1 % of the mean per bin (bin 1000: no
    // deviation); deviations outside 0..n-1 count in the end bins. bins[i] becomes i. 1, or -1 (nothing written)
    // for n < 1, a null array or a null image.
    virtual int SwlHistgramm(CI2Matrix* image, int n, int* bins, int* counts);

    // Direction lengths 1, L, 1, 1, then SetClusterKrlLen (so all end equal to L). What that returns.
    virtual int SetSpaltenKrlLen();
    // All four direction lengths := the correlation length. 1.
    virtual int SetClusterKrlLen();
    // Band factors from doubles 2 to 5 of the defect search block, in percent; no range check. 1.
    virtual int SetParameter(int* ints, double* doubles);
    // The band factors x 100 into doubles 2 to 5. 1.
    virtual int GetParameter(int* ints, double* doubles);
    // Progress units of Suchen on an a x b image: 2 x (a x b / marking interval).
    virtual int GetMaxSendCount(int a, int b);

    CTimeTable* GetTimeTable() noexcept { return timeTable_.get(); }

    // Written directly by the column defect search before each run.
    BandFactors bands;
    double weight = 0.8; // w of mean := w x mean + (1 - w) x pixel
    int correlationLength = 0;
    DirectionLengths directionLengths;
    AblaufUeberwachung* monitor; // not owned; may be null
    int markingInterval = 10000; // pixels per progress unit of the marking pass
    int clusterInterval = 10000; // ... of the clustering pass

protected:
    virtual int ParameterInitUndCheck();
    virtual int ParameterInitUndCheckSwlHist();
    virtual int ParameterExit();
    // Current row: pixel and mark pointers at the first processed pixel of image row r.
    virtual int InitPointer(int r);
    // Length of the walk start (the window and its restarts); the walk position moves past it.
    virtual int InitMittelwerte();
    virtual int InitMittelwerteInvers();
    // Marks the rest of the current row from the walk position, forward or backward.
    virtual int BlemishMarkierung();
    virtual int BlemishMarkierungInvers();
    // Histogram of the rest of the current row from the walk position.
    virtual int BlemishSwlHistogramm();
    // Grows the marked pixels of processed row r into the region table.
    virtual int BlemishClusterung(int r);
    // Closes the regions that the scan has left L rows behind after row r.
    virtual int ClusterungBereichAussortierung(int r);
    // Removes open region i: the new count, or -1 when i is not open.
    virtual int ClusterungBereichReinigung(int i);
    // Samples of the walk start window (10 pixels here).
    virtual int InitWindow() const { return 10; }

    // 1 when a mark of region g within L of (r, c) is non-zero.
    int BlemishBereichsvergleich(const CBereich* g, int r, int c, int L) const noexcept;

    // Marks every processed row forward and backward; with checkLengths the two starts of a row may not need more
    // than the row (else 6). Reports the columns of each row when report is set.
    void markingPass(bool checkLengths, bool report);
    // Marks 1 wherever the mark image is non-zero.
    void copyMarks(const CI2Matrix* markImage, bool report);
    void clusteringPass(bool report);
    // Stores region g into the cluster list and removes it.
    void closeRegion(int i);
    void sortOutStaged();
    void setListCounts();

    CBlemishPixel2* list_ = nullptr;
    CI2Matrix* image_ = nullptr;
    int histogramLength_ = 0;
    int* histogramBins_ = nullptr;
    int* histogramCounts_ = nullptr;

    int rows_ = 0, columns_ = 0;
    int firstRow_ = 0, firstColumn_ = 0, processedRows_ = 0, processedColumns_ = 0;
    int rowOffset_ = 0, columnOffset_ = 0; // image pixel (r, c) is mark (r + rowOffset_, c + columnOffset_)
    ptrdiff_t markStride_ = 0;

    dlx::Plane8 marks_;
    const uint16_t* rowPixels_ = nullptr; // first processed pixel of the current row
    uint8_t* rowMarks_ = nullptr;
    int walkPos_ = 0;

    double mean_[2] = {0, 0};
    double thresholds_[2][4] = {};

    int regionCount_ = 0;
    std::vector<int> matches_;
    std::vector<CBereich> regions_;
    ClusterDefektVektor staged_{0}; // clusters closed in the current row, before they are sorted out

    std::unique_ptr<CTimeTable> timeTable_;
    int timeEntries_ = 0;

    uint8_t* markRow(int r) noexcept {
        return marks_->data + (ptrdiff_t)(r + rowOffset_) * markStride_ + columnOffset_;
    }
};
