#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstdint>
#include <vector>

// Edge-preserving SUSAN smoothing: every output pixel is the mean of the pixels of a (2r + 1)² window around it,
// the centre excluded, weighted by a spatial Gaussian of the distance times exp(-(d / t)²) of the grey-value
// difference d to the centre. One plane (WorkCI) or a Bayer mosaic, each 2 x 2 phase filtered with its same-colour
// neighbours (WorkBM). The filter supplies its own border. Nothing is thrown and no progress is reported; every
// failure returns 1 and leaves the output as it was. One call at a time.
class DLX_API CNoisefilterSUSAN {
public:
    // A 65 x 65 window already weighs 4224 neighbours per pixel (minutes per frame); larger radii only cost time
    // and memory, so they are refused like a radius below 1.
    static constexpr int kMaxRadius = 32;
    static constexpr int kMaxTableMaximum = 65535; // the largest difference of two 16-bit values

    CNoisefilterSUSAN();
    virtual ~CNoisefilterSUSAN() = default;
    CNoisefilterSUSAN(const CNoisefilterSUSAN&) = delete;
    CNoisefilterSUSAN& operator=(const CNoisefilterSUSAN&) = delete;

    // Bayer mosaic: the four phases of the region in turn, each written into its positions of output. Returns 0,
    // or 1 on a failed check or allocation (phases already done stay written).
    virtual int WorkBM(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* output);
    // Filters the window input into the window output with the given mask.
    virtual void Work(float* mask);

    // Stores the settings (the mode is only reported back), derives the spatial sigma from the radius and rebuilds
    // the brightness table and both masks. Returns the sum of the two builders' results, 0 when both were built.
    int SetParameter(int maximum, int mode, double t, int radius);
    // Brightness table exp(-(d / t)²) for d = -maximum .. maximum, the maximum taken at most 65535: no two
    // 16-bit values differ by more, and a caller's larger maximum must not cost gigabytes. Returns 1 without
    // change for a maximum below 1, 1 when the allocation fails (no table then), else 0. The argument is the
    // maximum of the table it replaces.
    int GenerateGrayValueLUT(int previousMaximum);
    // The plane and Bayer masks for the radius, centre entries 0. Returns 1 (and leaves no masks) for a radius
    // outside 1 .. kMaxRadius or a failed allocation, else 0.
    int GenerateMaskLUT();

    // One plane: output (the region's size) from the region of input and its surroundings, mirrored where the
    // window leaves the input. Returns 0, or 1 when the maximum is below 1, a table is missing, the region is empty
    // or differs from the output's size, or the window input cannot be built.
    int WorkCI(CBereich_Offset* region, CI2Matrix* input, CI2Matrix* output);

    // The window input of the region of input plus radius pixels on every side. Returns 0, or 1 when nothing of the
    // input lies under it or the buffer cannot be allocated.
    int EnlargeInput(CI2Matrix* input);
    // Phase input (phase 1 .. 4 of the region, r same-colour pixels added on every side) and the phase output
    // buffer. Returns 0, or 1 when the raw image holds none of the phase's pixels or an allocation fails.
    int MakeSUSANInputOutput(int phase, CI2Matrix* raw, CI2Matrix* output);
    // Writes the phase output into the phase's positions of output.
    void GetSUSANResult(int phase, CI2Matrix* output);

    // Bayer form without phase buffers: every region pixel from its same-colour neighbours in the raw image
    // (positions outside it take the nearest inside pixel of the same colour), sums in double. Returns 0, or 1 when
    // the region's size differs from the output's, a table is missing or a part image cannot be built.
    int WorkBM_DirectLong(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* output);

    // A window into a plane: its first pixel, width, height and the pixels skipped at the end of each row (row
    // stride width + skip). An input part image must have 2r readable pixels of each row and column around it.
    struct PartImage {
        uint16_t* data = nullptr;
        int width = 0;
        int height = 0;
        int skip = 0;
    };
    // Filters input into output (the same width and height) with the Bayer mask over the same-colour neighbours
    // 2a, 2b (a, b = -r .. r) of every pixel, sums in double. Returns 0, or 1 when the sizes differ, a part image
    // is empty or missing, or the tables are missing.
    int Work_Direct(PartImage input, PartImage output);
    // The border part images of the region, for the output pixels whose window leaves the raw image: the strips
    // along the top and bottom edge over the region's width, then those along the left and right edge over the
    // rows between. Each is a copy of its strip plus 2r pixels on every side, extended beyond the image by
    // repeating the two outermost pixels of each row or column alternately (the nearest inside pixel of the same
    // colour). partInputs_/partOutputs_ hold them and the region's interior (directly in the raw image and the
    // output) comes first. Returns the number of part images, or -1 when a buffer cannot be allocated.
    int GeneratePartImages(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* output);

    // The truncated mean of the two middle values of the eight pixels around window-input position (row, column),
    // positions outside the window taken at its nearest edge; 0 without a window input.
    int median(int row, int column) const noexcept;

    int Maximum() const noexcept { return maximum_; }
    int Mode() const noexcept { return mode_; }
    double Threshold() const noexcept { return threshold_; }
    double Sigma() const noexcept { return sigma_; }
    int Radius() const noexcept { return radius_; }
    // The brightness table addressed by the difference (valid for -TableMaximum() .. TableMaximum()), null when
    // missing.
    int TableMaximum() const noexcept { return maximum_ < kMaxTableMaximum ? maximum_ : kMaxTableMaximum; }
    const float* BrightnessAt0() const noexcept;
    const std::vector<float>& PlaneMask() const noexcept { return planeMask_; }
    const std::vector<float>& BayerMask() const noexcept { return bayerMask_; }

protected:
    // Sizes of a phase of the current region (0 when empty) and the offsets of its first pixel.
    struct PhaseShape {
        int rows, columns, rowOffset, columnOffset;
    };
    PhaseShape Shape(int phase) const noexcept;
    bool Ready(const CBereich_Offset* region, const CI2Matrix* output, const std::vector<float>& mask) const noexcept;
    // Sizes a work buffer without shrinking it, so repeated calls of one size allocate nothing. Returns 0 or 1.
    static int Fit(std::vector<uint16_t>& store, CI2Matrix& view, long long rows, long long columns) noexcept;
    // Window input (rows x columns) := source(rowMap[a], colMap[b]), values cut to the table's maximum.
    void FillWindow(const CI2Matrix* source);

    int maximum_ = 16383;
    int mode_ = 1;
    double threshold_ = 350.0;
    double sigma_ = 1.99;
    CBereich_Offset* region_ = nullptr; // the caller's, during a call
    CI2Matrix windowInput_;             // view of inputStore_
    CI2Matrix* windowOutput_ = nullptr; // the caller's output (WorkCI) or phaseOutput_ (WorkBM)
    CI2Matrix phaseOutput_;             // view of outputStore_
    std::vector<float> brightness_;     // 2 * lutMaximum_ + 1 entries
    int lutMaximum_ = 0;                // the maximum the table was built for
    std::vector<float> bayerMask_;
    std::vector<float> planeMask_;
    int radius_ = 3;
    int maskRadius_ = 0; // the radius the masks were built for

    PartImage partInputs_[5];
    PartImage partOutputs_[5];

private:
    std::vector<uint16_t> partStores_[4]; // top, bottom, left, right border copies
    std::vector<uint16_t> inputStore_;
    std::vector<uint16_t> outputStore_;
    std::vector<int> rowMap_, colMap_;
    std::vector<float> pairWeights_; // brightness weights shared by the two pixels of a pair (small radii)

    // Work for radii up to kPairRadius: each pixel pair's brightness weight is looked up once and used by both.
    void workPairs(const float* mask, CI2Matrix* out);
    static constexpr int kPairRadius = 6;
};
