#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstdint>

// Linearity search over an exposure series: fits the least-squares line y = a t + b through each pixel's values
// over n frames of an even scene taken with exposure times t (any unit) and judges its largest relative deviation
// max_k |y'_k - a t_k - b| / y'_k (y' = y, or 1 for y = 0). The sums of the times are exact in 64 bits and more,
// so exposure times in microseconds work as well as in milliseconds. When all times are equal the line is
// undefined and every pixel's error counts as 0.
//
// Both forms refuse, return -1 and change nothing when n < 2 or n > 10, the frame array, a frame, a frame's
// buffer or the times are missing, a frame differs in size from frame 0, or (search) the list or (classification)
// an output of the frames' size is missing; otherwise they return 1. Nothing is allocated. One call at a time.
class DLX_API BlemishNLPSuche1 {
public:
    static constexpr int kMaxFrames = 10;

    BlemishNLPSuche1() = default;
    virtual ~BlemishNLPSuche1() = default;

    // Writes trunc(100 x error) (low 16 bits) of every pixel into output.
    virtual int Klassifizieren(int n, CI2Matrix** frames, int* times, CI2Matrix* output);
    // Replaces the list's points by the pixels whose error exceeds the threshold, row-major; sets the list's image
    // size to the frames'. The other lists stay.
    virtual int Suchen(int n, CI2Matrix** frames, int* times, CBlemishPixel2* list);

    // Set-up of Klassifizieren and of Suchen (arguments already stored and checked). 1.
    virtual int ParameterInitUndCheck();
    virtual int ParameterInitUndCheckS();
    // Steps for the current pixel. 1.
    virtual int UpdateLinearParameter();
    virtual int UpdateError();
    virtual int UpdatePointer();
    virtual int UpdatePointerS();
    // threshold := doubles[6] / 100, and back. 1.
    virtual int SetParameter(int* ints, double* doubles);
    virtual int GetParameter(int* ints, double* doubles);

    double Threshold() const noexcept { return threshold_; }

protected:
    bool accept(int n, CI2Matrix** frames, int* times, const CI2Matrix* sizeOf) const noexcept;
    void initCommon() noexcept;
    // The steps per pixel, inline for the pass of this class itself. A subclass's pass calls the virtual steps
    // for each pixel instead, so an overridden step takes effect.
    void fit() noexcept;
    void judge() noexcept;
    bool ownSteps() const noexcept;
    static uint16_t percent(double error) noexcept;

    CI2Matrix** images_ = nullptr;
    CI2Matrix* output_ = nullptr;
    int* times_ = nullptr;
    int n_ = 0;
    CBlemishPixel2* list_ = nullptr;
    PunktDefektVektor* points_ = nullptr;
    int rows_ = 0, columns_ = 0;
    const uint16_t* start_ = nullptr;
    const uint16_t* current_[kMaxFrames] = {};
    const uint16_t* end_ = nullptr;
    uint16_t* outPixel_ = nullptr;
    double c11_ = 0, c12_ = 0, c21_ = 0, c22_ = 0;
    bool degenerate_ = true; // all times equal: no line
    double a_ = 0, b_ = 0;
    double error_ = 0;
    double threshold_ = 0.2;
};
