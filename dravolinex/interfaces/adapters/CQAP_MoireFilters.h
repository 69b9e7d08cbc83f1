#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/interfaces/adapters/CQAP_Interface.h"

// The anti-moire and hue smoothing adapters. They keep the base exchanges (block 1999) and set the maximum grey
// value and their own block entries inside each operation. Every operation returns the interface's result; -1
// without an interface, 8 without an area where one is taken (nothing set or written then).

// The sieve anti-moire filter over an area: the outputs have the area's size.
class DLX_API CQAP_AntiSieveMoire : public CQAP_Interface {
public:
    CI2Matrix redIn, greenIn, blueIn, redOut, greenOut, blueOut; // views of the last call's buffers
    CBereich_Offset area;                                        // the last call's area, flag cleared
    // Block 4001 as (centre, width) pairs: two absolute pairs (ints 0 to 3), two relative ones (ints 4 to 7).
    int pairs[8] = {10, 20, 4500, 1000, 1, 2, 450, 1000};

    explicit CQAP_AntiSieveMoire(TolunInterpolationsInterface* iface = nullptr);

    // 4007 with the absolute limits (ints 4 to 7 stay as the interface holds them), 4008 with the relative ones
    // (ints 0 to 3 stay).
    int FilterAbsolut(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                      CBereich_Offset* area, unsigned short* ro, unsigned short* go, unsigned short* bo);
    int FilterRelativ(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                      CBereich_Offset* area, unsigned short* ro, unsigned short* go, unsigned short* bo);
    // Only the views and the area copy. Returns 1 (8 without an area).
    int ParameterConversion(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                            CBereich_Offset* area, unsigned short* ro, unsigned short* go, unsigned short* bo);

private:
    int Run(int method, int firstPair, int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
            CBereich_Offset* area, unsigned short* ro, unsigned short* go, unsigned short* bo);
};

// The band-pass anti-moire filter (7003) over an area, with block 7001 ints 0 to 3.
class DLX_API CQAP_BandpassAntiMoire : public CQAP_Interface {
public:
    CI2Matrix redIn, greenIn, blueIn, redOut, greenOut, blueOut;
    CBereich_Offset area;
    int bandpass[4] = {1, 20, 50, 400}; // block 7001 ints 0 to 3

    explicit CQAP_BandpassAntiMoire(TolunInterpolationsInterface* iface = nullptr);

    int Filter(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b, CBereich_Offset* area,
               unsigned short* ro, unsigned short* go, unsigned short* bo);
    int ParameterConversion(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                            CBereich_Offset* area, unsigned short* ro, unsigned short* go, unsigned short* bo);
};

// The sigma anti-moire filter (8005) over whole planes width x height, with block 8001 ints 0 and 1.
class DLX_API CQAP_SigmaMoire : public CQAP_Interface {
public:
    CI2Matrix redIn, greenIn, blueIn, redOut, greenOut, blueOut;
    int sigma[2] = {10, 50}; // block 8001 ints 0 and 1

    explicit CQAP_SigmaMoire(TolunInterpolationsInterface* iface = nullptr);

    int Filter(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b, unsigned short* ro,
               unsigned short* go, unsigned short* bo);
    int ParameterConversion(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                            unsigned short* ro, unsigned short* go, unsigned short* bo);
};

// The hue smoothing over whole planes: 9002, or 9003 for the Mac form, with block 2000 ints 4 and 6.
class DLX_API CQAP_ColorSmoothing : public CQAP_Interface {
public:
    CI2Matrix redIn, greenIn, blueIn, redOut, greenOut, blueOut;
    int iterations = 10;     // block 2000 int 4
    int peakThreshold = 100; // block 2000 int 6

    explicit CQAP_ColorSmoothing(TolunInterpolationsInterface* iface = nullptr);

    int Smoothing(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b, unsigned short* ro,
                  unsigned short* go, unsigned short* bo);
    int SmoothingMac(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b, unsigned short* ro,
                     unsigned short* go, unsigned short* bo);
    int ParameterConversion(int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
                            unsigned short* ro, unsigned short* go, unsigned short* bo);

private:
    int Run(int method, int width, int height, unsigned short* r, unsigned short* g, unsigned short* b,
            unsigned short* ro, unsigned short* go, unsigned short* bo);
};
