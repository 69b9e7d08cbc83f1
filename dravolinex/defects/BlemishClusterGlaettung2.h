#pragma once

#include "dravolinex/defects/CBlemishPixel.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Smooths the corrected pixels of cluster defects that still stand out: a cluster pixel whose smallest directional
// colour contrast exceeds the threshold becomes the mean of its same-colour neighbours in that direction. All
// values are read from the image before any is written. Clusters within 4 pixels of the image border, and a
// cluster whose work copy cannot be had, are left alone. One caller at a time.
class DLX_API BlemishClusterGlaettung2 {
public:
    BlemishClusterGlaettung2() = default;
    virtual ~BlemishClusterGlaettung2() = default;

    // Smooths every cluster of the list in the image (threshold 400). 1.
    int Glaettung(CI2Matrix* image, CBlemishPixel1* list);
    // Cluster i: 1, or -1 when it is skipped.
    int ClusterdefektGlaettung(int i);
    // Work copy of cluster i's rectangle: 1, or -1 (outside the usable area, empty, or no memory).
    int InitMatrizen(int i);
    // Smooths the prepared cluster and writes its work copy back. 1.
    int BlemishGlaettung();
    // Smallest contrast over the directions 1, W, W - 1, W + 1 (the earliest on a tie) and its mean. 1.
    int PixelFarbKontrast2(unsigned short* p, int& contrast, int& mean);
    // Along one direction, with p(k) the pixel k steps away:
    //   K = |(p0 - p(-2)) - (p(2) - p(-1))| + |(p(2) - p0) - (p(2) - p(-1))|, M = (p(-2) + p(2)) / 2. 1.
    int PixelFarbKontrastLine2(unsigned short* p, int step, int& contrast, int& mean);
    // ints[0], ints[1] offsets, ints[3] contrast threshold. 1.
    int SetParameter(int* ints, double* doubles);
    int GetParameter(int* ints, double* doubles);

protected:
    // Sizes the work copy (kept between clusters); false when the memory cannot be had.
    virtual bool reserveWork(size_t pixels);

    CBlemishPixel1* list_ = nullptr;
    CI2Matrix* image_ = nullptr;
    uint16_t* pixels_ = nullptr;
    uint16_t* topLeft_ = nullptr;
    int rows_ = 0, columns_ = 0, twoColumns_ = 0;
    int rowOffset_ = 0, columnOffset_ = 0;
    int borderRows_ = 4, borderColumns_ = 4;
    int count_ = 0;
    ClusterDefektVektor* clusters_ = nullptr;

    int clusterColumn_ = 0, clusterRow_ = 0, width_ = 0, height_ = 0, area_ = 0;
    bool prepared_ = false;
    std::vector<uint16_t> copy_; // width x height
    const unsigned char* mask_ = nullptr;
    int threshold_ = 400;
};
