#pragma once

#include "dravolinex/filters/TImage.h"
#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <vector>

// Anisotropic diffusion noise filter: a number of iterations, each an eight-neighbour step followed by a diagonal
// step, on each plane of an RGB image or on each colour lattice of a Bayer mosaic (red and blue as quarter planes,
// the greens packed together or as two planes). In double mode the steps run on doubles and the result is rounded
// and clamped to the maximum; otherwise the integer or table steps run on the 16-bit pixels. Planes are filtered
// in place. One call at a time.
class DLX_API ADProcessing001 {
public:
    using ProgressFn = int (*)(int done, int total);

    static constexpr int kCancelled = 1;           // thrown when the progress function answers non-zero
    static constexpr int kMaxIterations = 1 << 20; // keeps the progress total inside int
    static constexpr int kMaxDistance = 1 << 20;

    // Noise block entries read and written by SetParameter and GetParameter.
    static constexpr int kIntIterations = 21, kIntDoubleMode = 22, kIntDistance = 23, kIntSpare = 24,
                         kIntTableMode = 25, kIntSeparateGreens = 26;
    static constexpr int kDoubleLambda = 3, kDoubleK = 4;

    ADProcessing001() = default;
    virtual ~ADProcessing001() = default;
    ADProcessing001(const ADProcessing001&) = delete;
    ADProcessing001& operator=(const ADProcessing001&) = delete;

    // 3 x iterations; the arguments are not used.
    virtual int GetMaxSendCount(CBereich_Offset* region, CI2Matrix* image);
    // Reads integers 21 .. 26 and doubles 3 and 4 of the noise block. A negative or oversized iteration count or
    // distance is refused (the previous value stays). Returns 0.
    virtual int SetParameter(int* ints, double* doubles);
    // Writes the same entries back. Returns 0.
    virtual int GetParameter(int* ints, double* doubles);
    // Green layout from the region's Bayer phase (1 for phases 1 and 2) and the maximum grey value. Returns 0.
    virtual int SetParameter0(CBereich_Offset* region, int maximum);

    // Filters three planes of one size in place. Returns 0; 1 when a plane has no pixels, 8 when their sizes
    // differ (nothing changed then). Throws 1 on a cancel (the plane in work keeps its input), 2 on no memory.
    int ExecuteADDenoiseFilter(CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue, ProgressFn progress);
    // Filters a Bayer mosaic in place; a last odd row or column stays as it is. Returns 0, 1 without pixels.
    // Throws as above.
    int ExecuteADDenoiseFilterBayer(CI2Matrix* mosaic, ProgressFn progress);

    int GreenLayout() const noexcept { return greenLayout_; }
    int MaximumValue() const noexcept { return maximum_; }

private:
    enum class Lattice { Rgb, BayerPlane, PackedGreens };
    enum class Form { Double, Integer, Table };

    Form CurrentForm() const noexcept;
    // Runs the iterations on work image a (holding the plane) with partner b, reporting after each one.
    void Iterate(TImage& a, TImage& b, Lattice lattice);
    // Converts, iterates and converts back (double mode); the clamp of the conversion back is given.
    void FilterPlane(TImage& a, TImage& b, Lattice lattice, unsigned short clamp);
    void Report();

    int iterations_ = 8;
    double lambda_ = 0.22;
    double k_ = 12.0;
    int doubleMode_ = 1;
    int greenLayout_ = 0;
    int distance_ = 2;
    int reserved_ = 1;
    int spare_ = 1;
    int tableMode_ = 0;
    int separateGreens_ = 0;
    int maximum_ = 0;
    TImage images_[6]; // 0 .. 3 Bayer planes and packed greens with their partners, 4 and 5 RGB planes
    std::vector<int> diagonalTable_;
    std::vector<int> eightTable_;

    // Progress of the running call.
    ProgressFn progress_ = nullptr;
    int done_ = 0;
    int total_ = 0;
};
