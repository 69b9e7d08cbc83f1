#pragma once

#include "dravolinex/filters/FarbGlaettung000.h"

// Hue smoothing: before the re-interpolation, N passes smooth chromaticity peaks that stick out of their
// diagonal neighbourhood by more than T, guided by the green plane. Output plane 2 carries the flags of the
// passes and ends as a copy of green.
class DLX_API FarbGlaettung001 : public FarbGlaettung000 {
public:
    static constexpr int kMark = 32768; // added to a scratch value whose second diagonal dominates

    int Glaettung(CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1, CI2Matrix* out2,
                  CI2Matrix* out3) override;
    int ParameterInitUndCheck() override;
    // 2N + 4.
    int GetMaxSendCount(CBereich_Offset* region, CI2Matrix* plane) override;
    // N = ints[4] (0 .. 10), T = ints[6] (at least 0). Returns 1.
    int SetParameter(int* ints, double* doubles) override;
    int GetParameter(int* ints, double* doubles) override;

    virtual int GlaettungsMarkierung();
    virtual int GlaettungsIteration();
    virtual int FarbtonGlaettungM(unsigned short* c, unsigned short* guide, unsigned short* flag);
    virtual int FarbtonGlaettung1M(unsigned short* scratch, unsigned short* target, unsigned short* flag);
    virtual int PikDetektion(unsigned short* c, int stride);
    virtual int FarbtonGlaettung(unsigned short* c, unsigned short* guide, int stride);

    int Iterations() const noexcept { return N_; }
    int Threshold() const noexcept { return T_; }

protected:
    int RunSmoothing(bool integerInterpolation);
    // The scratch words in column columns - 4 lie outside the re-interpolated positions: they get back the
    // chromaticity of the first step.
    void RestoreScratchColumn() noexcept;

    int diagUp_ = 0;   // columns - 1
    int diagDown_ = 0; // columns + 1
    int N_ = 2;
    int T_ = 100;
};

// The same with the integer re-interpolation whenever the maximum is at most 16383.
class DLX_API FarbGlaettung002 : public FarbGlaettung001 {
public:
    int Glaettung(CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1, CI2Matrix* out2,
                  CI2Matrix* out3) override;
    virtual int FarbtonInterpolation1();
};
