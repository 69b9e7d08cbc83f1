#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/interfaces/adapters/CQAP_Interface.h"

// The noise filter adapter: the interface's three noise forms over plain buffers, with a mirror of the noise
// block (6001) pushed before every call and, for the diffusion filter on a mosaic, a blinking-pixel pass after it.
class DLX_API CQAP_NoiseFilter : public CQAP_Interface {
public:
    int methodId = 6003;

    // Input plane (red input of the three-plane form), green and blue inputs; output plane (red output), green
    // and blue outputs. Views of the last call's buffers.
    CI2Matrix input, greenInput, blueInput;
    CI2Matrix output, greenOutput, blueOutput;
    CBereich_Offset area; // the last call's area, flag cleared

    // Mirror of block 6001, in the block's terms: which filter reads which entry is the interface's business.
    int maskSize = 5;                                       // int 0
    int lutSwitch = 0;                                      // int 1
    double lutFactor = 0.05;                                // double 1
    double edgeFactor = 0.02;                               // double 0
    int susanMode = 1;                                      // int 2
    int susanRadius = 3;                                    // int 3
    double susanThreshold = 350.0;                          // double 2
    int lowPass[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}; // ints 4 to 15
    int lowPass16 = 128;                                    // int 16, scaled by the green factor
    int lowPass17 = 128;                                    // int 17, scaled by the red factor
    int lowPass18 = 128;                                    // int 18, scaled by the blue factor
    double spareValue = 2.0;                                // double 5
    int diffusionIterations = 8;                            // int 21
    double diffusionLambda = 0.22;                          // double 3
    double diffusionK = 12.0;                               // double 4
    int diffusionInts[5] = {1, 2, 1, 0, 0};                 // ints 22 to 26
    int blinkerPass = 1;             // not exchanged: the blinking-pixel pass after the mosaic form
    int curvature[4] = {1, 1, 1, 1}; // ints 31 to 34

    explicit CQAP_NoiseFilter(TolunInterpolationsInterface* iface = nullptr);

    int UpdateParameterFromInterface() override;
    int UpdateParameterToInterface() override;
    int UpdateParameterFromVektoren(int nInts, int nDoubles, int* ints, double* doubles) override;
    int UpdateParameterToVektoren(int nInts, int nDoubles, int* ints, double* doubles) override;
    int GetParameterLenFromInterface(int& nInts, int& nDoubles) override;
    int GetTimeTable(CTimeTable* table) override;
    virtual int UpdateParameterToInterface(double* factors);
    virtual int UpdateParameterToVektoren(int nInts, int nDoubles, int* ints, double* doubles, double* factors);

    int NoiseFilter(int width, int height, unsigned short* in, CBereich_Offset* area, unsigned short* out,
                    double* factors);
    int NoiseFilter(int width, int height, unsigned short* inR, unsigned short* inG, unsigned short* inB,
                    CBereich_Offset* area, unsigned short* outR, unsigned short* outG, unsigned short* outB,
                    double* factors);
    int NoiseFilterBayerMask(int width, int height, unsigned short* in, CBereich_Offset* area, unsigned short* out,
                             double* factors);
    int ParameterConversion(int width, int height, unsigned short* in, CBereich_Offset* area, unsigned short* out);
    int ParameterConversion(int width, int height, unsigned short* inR, unsigned short* inG, unsigned short* inB,
                            CBereich_Offset* area, unsigned short* outR, unsigned short* outG, unsigned short* outB);

private:
    // The vector lengths the noise exchanges hand their vector forms.
    static constexpr int kExchangeInts = 41, kExchangeDoubles = 7;
    void SetImages(int width, int height, unsigned short* in, CBereich_Offset* area, unsigned short* out) noexcept;
    void Push(double* factors);
};
