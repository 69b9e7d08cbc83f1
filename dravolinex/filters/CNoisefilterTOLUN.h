#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Mean-value noise filter whose mask follows the edges: a brightness-relative Sobel measure E marks edge pixels,
// its 5 x 5 mean S marks their neighbourhood, and every pixel becomes the mean of the flat pixels of its m x m
// mask (S = 0), keeps its value (an edge pixel), or becomes the mean of its own 4-connected flat region inside the
// mask (a flat pixel near an edge). One plane (Work) or a Bayer mosaic, each 2 x 2 phase of the region on its own
// (WorkBM). The filter pads the region itself by repeating the nearest (same-colour) pixel.
//
// The second form of the filter runs instead when the direction flag is set, the explicit area is not all 0 or the
// mode is not 2 (WorkSobel): the edge measure E takes the two diagonal Sobel differences as well when the direction
// flag is set; only the explicit area is filtered (all of the image when it is all 0), E being measured on the
// area grown by the mask's half-width; an edge pixel (E != 0) keeps its value, and a flat one becomes the mean,
// weighted by the mask weights, of the flat pixels of its m x m mask (mode 0) or of those 4-connected to it through
// flat pixels inside the mask (any other mode). The weights are centred in their 7 x 7 table.
//
// The padded copies, the measure planes and the index maps stay between calls of one size, so a stream of frames
// allocates nothing; they are released on a change of size, when an allocation fails and at destruction. Nothing
// is thrown and no progress is reported. One call at a time.
class DLX_API CNoisefilterTOLUN {
public:
    // No two 16-bit values are further apart, so a larger maximum would only cost table memory.
    static constexpr int kMaxTableMaximum = 65535;

    CNoisefilterTOLUN();
    // Takes both planes (as SetInputOutput) when both are given with one size, with edge factor 0.1 (edge scale
    // 1.25); otherwise no planes. The buffers stay the caller's.
    CNoisefilterTOLUN(CI2Matrix* input, CI2Matrix* output);
    CNoisefilterTOLUN(const CNoisefilterTOLUN&) = delete;
    CNoisefilterTOLUN& operator=(const CNoisefilterTOLUN&) = delete;

    int SetParameter(int maximum, double edgeFactor, int maskSize, bool tableMode, double tableFactor);
    int GetParameter(int* maximum, double* edgeFactor, int* maskSize, bool* tableMode, double* tableFactor) const;
    // The edge factor and the edge scale it gives, without rebuilding the edge table. Returns 0.
    int SetEdgeFactor(double edgeFactor);
    // 0: every mask weight 1; 1: the weights of the current mask size (tables G3, G5, G7) centred in the 7 x 7
    // table, 0 around them. Returns 0, or 1 for another type (the weights stay).
    int SetFilterTyp(int type);
    int GenerateLUT(bool tableMode, double factor);
    int SetInputOutput(CI2Matrix* input, CI2Matrix* output);
    int Work(CBereich_Offset* region, CI2Matrix* input, CI2Matrix* output);
    int WorkBM(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* output);
    int Work();

    // The steps of Work() on the planes of SetInputOutput; positions are in the padded image.
    // The 5 x 5 mean of the edge measure at (row, column), the first pixel of a row; starts the row's column sums
    // of plane (stride pixels a row). UpdateMV5 moves it one column right and returns the new mean.
    double InitMV5(int row, int column, unsigned short* plane, int stride);
    double UpdateMV5();
    // The output rule at (row, column), the first pixel of a row of the m x m mask, which starts the running sums
    // of the flat mean; the Update forms move one column right (the mode is the rule's, 2).
    double InitMVMask3(int row, int column);
    double InitMVMask5(int row, int column);
    double InitMVMask7(int row, int column);
    double UpdateMVMask3(int mode);
    double UpdateMVMask5(int mode);
    double UpdateMVMask7(int mode);
    // The mean of the mask pixels 4-connected to the current pixel through flat pixels.
    double Connection3();
    double Connection5();
    double Connection7();
    // The 4-connected search on the 9 x 9 grid of marks from (row, column) of the grid: every pixel reached is
    // marked off, and its value (times its weight in the second form) and its count (weight) are added to the
    // region's running sum and count.
    void Neighborhood4(int row, int column);
    // Copy count pixels and advance both positions: the rows above and below the filtered part, and the pixels
    // left and right of it on a filtered row.
    void BorderTopBottom(const unsigned short*& from, unsigned short*& to, int count) noexcept;
    void BorderLeftRight(const unsigned short*& from, unsigned short*& to, int count) noexcept;

    // The second form: the 7 x 7 grids of values and flat marks around (row, column), the first pixel of a row;
    // moved one column right; the output rule of the current pixel; the whole form.
    void InitMatrix(int row, int column);
    void UpdateMatrix();
    double UpdateMVChange(int mode);
    int WorkSobel();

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

    // Settings that select the second form; no operation sets them.
    bool directionFlag = false;
    CBereich explicitArea;
    int mode = 2;
    unsigned short maskWeights[7][7];

private:
    // Builds the padded input: row i of it is row rowMap_[i] of source, column j column colMap_[j].
    void FillPadded(const CI2Matrix& source);
    // Takes the padded planes for a call whose largest padded image is rows x columns; a call of another largest
    // size first gives the old planes back. Returns 0, or 1 when an allocation fails (nothing is kept then).
    int PrepareCall(long long rows, long long columns) noexcept;
    int ShapePadded(int rows, int columns) noexcept;
    bool SecondForm() const noexcept;
    template <int M> double InitMVMask(int row, int column);
    template <int M> double UpdateMVMask();
    template <int M> double MaskRule();
    template <int M> double EdgeRule();
    template <bool Weighted> void Fill4(int row, int column); // Neighborhood4 with or without the mask weights
    template <int M> void MaskRows();
    // Loads the marks of the m x m mask around (row, column) into the search grid and runs the search.
    double RegionAround(int row, int column, int m);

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

    // The window state: the current pixel, the running sums of the 5 x 5 mean and of the flat mean.
    int row_ = 0, column_ = 0;
    uint32_t mv5Sum_ = 0;
    uint32_t flatSum_ = 0, flatCount_ = 0;
    // The search grids: marks with a frame of zeros (centre at 4, 4), values of the 7 x 7 window (centre at 3, 3),
    // the second form's flat marks of the window, and the region's running sum and count.
    uint8_t grid_[9][9] = {};
    unsigned short values_[7][7] = {};
    uint8_t windowMarks_[7][7] = {};
    const unsigned short (*regionWeights_)[7] = nullptr; // null: every pixel counts 1
    const unsigned short* regionValues_ = &values_[0][0]; // the values of the search's 7 x 7 window
    ptrdiff_t regionStride_ = 7;
    double regionSum_ = 0.0;
    int regionCount_ = 0;
};
