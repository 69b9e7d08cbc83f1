#pragma once

#include "dravolinex/defects/CBlemishPixel.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Fills the pixels of cluster defects from the border of each cluster inwards. In every pass each defective pixel
// with at least one free direction (four usable pixels in a line next to it) is extrapolated from them; the pixels
// corrected in one pass serve as sources in the next, with half the gradient weight. Clusters within 4 pixels of
// the image border are left alone, as is a cluster whose work memory cannot be had. The work memory is kept
// between clusters and calls, so steady-state correction allocates only for a larger cluster. One caller at a time.
class DLX_API BlemishClusterKorrektur3 {
public:
    BlemishClusterKorrektur3() = default;
    virtual ~BlemishClusterKorrektur3() = default;

    // Corrects every cluster of the list in the image. 1.
    int Korrektur(CI2Matrix* image, CBlemishPixel1* list);
    // Cluster i: 1 after correcting it, -1 when it was skipped.
    int ClusterdefektKorrektur(int i);
    // Work marks and row counters of cluster i: 1, or -1 (skipped: outside the usable area, empty, or no memory).
    int InitMatrizen(int i);
    // One correction pass over the rows that still hold pixels to correct. 1.
    int BlemishIteration();
    // One pixel from its free directions: 1 when it was corrected, 0 when not.
    int Korrektur2(unsigned short* pixel, unsigned char* mark);
    // Value a2, gradient a2 - a4 and curvature (a2 - a4) - (a1 - a3) of one direction: 1, or 0 when it is not free.
    int KorrekturInRichtung2(unsigned short* pixel, unsigned char* mark, int imageStep, int markStep, int& value,
                             int& gradient, int& curvature);
    // a when wa + wb is 0, else (wb a + wa b) / (wa + wb) truncated toward zero.
    int GewichtetesMittel(int a, int b, int wa, int wb);
    // ints[0], ints[1] offsets, ints[2] gradient limit, doubles[0] weight decay. 1.
    int SetParameter(int* ints, double* doubles);
    int GetParameter(int* ints, double* doubles);
    // Work marks 2 (corrected in this pass) become 0 (sources). 1.
    int UpdateMarkierung();

    int RemainingPixels() const noexcept { return total_; }
    double GradientWeight() const noexcept { return weight_; }
    int GradientLimit() const noexcept { return limit_; }

    int MinGrauwert = 0;
    int MaxGrauwert = 16383;

protected:
    // Sizes the work marks and row counters (kept between clusters); false when the memory cannot be had.
    virtual bool reserveWork(size_t markBytes, size_t rows);

    CBlemishPixel1* list_ = nullptr;
    CI2Matrix* image_ = nullptr;
    uint16_t* pixels_ = nullptr;
    uint16_t* topLeft_ = nullptr; // image pixel of the current cluster's first mask byte
    int rows_ = 0, columns_ = 0, twoColumns_ = 0;
    int rowOffset_ = 0, columnOffset_ = 0;
    int borderRows_ = 4, borderColumns_ = 4;
    int count_ = 0;
    ClusterDefektVektor* clusters_ = nullptr;

    int clusterColumn_ = 0, clusterRow_ = 0, width_ = 0, height_ = 0, area_ = 0;
    int markStride_ = 0; // width + 8
    bool prepared_ = false;
    std::vector<unsigned char> marks_; // (height + 8) x (width + 8), mask at (4, 4)
    std::vector<int> rowCounts_;       // pixels still to correct per cluster row
    int total_ = 0;

    double weight_ = 1.0;
    double decay_ = 0.5;
    int limit_ = 800;
};
