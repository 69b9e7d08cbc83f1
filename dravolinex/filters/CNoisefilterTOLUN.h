#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <cstdint>
#include <vector>

// Mean-value noise filter whose mask follows the edges: a brightness-relative Sobel measure E marks edge pixels,
// its 5 x 5 mean S marks their neighbourhood, and every pixel becomes the mean of the flat pixels of its m x m
// mask (S = 0), keeps its value (an edge pixel), or becomes the mean of its own 4-connected flat region inside the
// mask (a flat pixel near an edge). One plane (Work) or a Bayer mosaic, each 2 x 2 phase of the region on its own
// (WorkBM). The filter pads the region itself by repeating the nearest (same-colour) pixel.
//
// The padded copies, the measure planes and the index maps stay between calls of one size, so a stream of frames
// allocates nothing; they are released on a change of size, when an allocation fails and at destruction. Nothing
// is thrown and no progress is reported. One call at a time.
class DLX_API CNoisefilterTOLUN {
public:
    // No two 16-bit values are further apart, so a larger maximum would only cost table memory.
    static constexpr int kMaxTableMaximum = 65535;

    CNoisefilterTOLUN();
    CNoisefilterTOLUN(const CNoisefilterTOLUN&) = delete;
    CNoisefilterTOLUN& operator=(const CNoisefilterTOLUN&) = delete;

    int SetParameter(int maximum, double edgeFactor, int maskSize, bool tableMode, double tableFactor);
    int GetParameter(int* maximum, double* edgeFactor, int* maskSize, bool* tableMode, double* tableFactor) const;
    int GenerateLUT(bool tableMode, double factor);
    int SetInputOutput(CI2Matrix* input, CI2Matrix* output);
    int Work(CBereich_Offset* region, CI2Matrix* input, CI2Matrix* output);
    int WorkBM(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* output);
    int Work();

    void ReleaseWorkPlanes() noexcept;

    int Maximum() const noexcept { return maximum_; }
    double EdgeFactor() const noexcept { return edgeFactor_; }
    double EdgeScale() const noexcept { return edgeScale_; }
    int MaskSize() const noexcept { return maskSize_; }
    bool TableMode() const noexcept { return tableMode_; }
    double TableFactor() const noexcept { return tableFactor_; }
    const std::vector<double>& EdgeTable() const noexcept { return table_; }
    // The measures of the last Work() over the padded image: E, S and the flat mark.
    const CI2Matrix& EdgeMeasure() const noexcept { return *edge_.get(); }
    const CI2Matrix& SmoothedEdgeMeasure() const noexcept { return *smoothed_.get(); }
    const CI1Matrix& FlatMark() const noexcept { return *flat_.get(); }

private:
    // Builds the padded input: row i of it is row rowMap_[i] of source, column j column colMap_[j].
    void FillPadded(const CI2Matrix& source);
    // Takes the padded planes for a call whose largest padded image is rows x columns; a call of another largest
    // size first gives the old planes back. Returns 0, or 1 when an allocation fails (nothing is kept then).
    int PrepareCall(long long rows, long long columns) noexcept;
    int ShapePadded(int rows, int columns) noexcept;
    // The mean of the mask pixels 4-connected to the centre (y, x) through flat pixels.
    int RegionMean(int y, int x) const noexcept;

    int maximum_ = 16383;
    CI2Matrix input_;  // the padded input of the current call (borrowed)
    CI2Matrix output_; // the padded output of the current call (borrowed)
    bool tableMode_ = false;
    double tableFactor_ = 0.05;
    int maskSize_ = 5;
    double edgeFactor_ = 0.01;
    double edgeScale_ = 12.5;
    std::vector<double> table_;

    dlx::Plane16 edge_, smoothed_;
    dlx::Plane8 flat_;
    dlx::Plane16 paddedIn_, paddedOut_;
    std::vector<uint32_t> columnSums_, maskSums_, maskCounts_;
    std::vector<int> rowMap_, colMap_;
    long long keyRows_ = -1, keyColumns_ = -1; // the largest padded size of the calls the planes are kept for
};
